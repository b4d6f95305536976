#pragma once
// Removes secrets from addresses and texts before they reach the console: access tokens, passwords, WeChat codes
// and signatures. Every diagnostic that echoes an address goes through redactUrl().
#include <QString>
#include <nlohmann/json_fwd.hpp>

QString redactUrl(const QString &url);
// Redacts the values of secret members in a JSON text (access_token, password, ...).
QString redactJsonText(const QString &json);
// A console line is for people: a text longer than `limit` characters is cut there, with its whole length noted.
QString consoleLine(const QString &text, qsizetype limit = 4096);
// The console form of a JSON value: compact, secret members redacted, cut at `limit` characters with its whole
// length noted. Only the kept part is ever held in memory, so a list of many megabytes costs a walk, not a copy.
QString consoleJson(const nlohmann::ordered_json &value, qsizetype limit = 4096);
