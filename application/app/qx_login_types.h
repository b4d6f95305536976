#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

// What a sign-in pane hands to the home page: code, state and an optional map (null when absent). The task
// completes once the home page has handled the result; a pane that does not wait for it drops the task.
using LoginCallback = std::function<QCoro::Task<>(QString code, QString state, nlohmann::ordered_json map)>;
