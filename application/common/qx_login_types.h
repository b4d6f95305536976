#pragma once
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

// What a sign-in pane hands to the home page: code, state and an optional map (null when absent).
using LoginCallback =
    std::function<void(const QString &code, const QString &state, const nlohmann::ordered_json &map)>;
