// The precompiled header of the tests and their support library: QtTest, and Qt Widgets and Network in full (many
// tests use widget classes that they do not include themselves; a test should still include what it uses, and then
// this header can shrink to single classes as App's has), nlohmann and QCoro.
#include <QCoroTask>
#include <QtNetwork>
#include <QtTest>
#include <QtWidgets>
#include <nlohmann/json.hpp>
