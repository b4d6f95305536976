#pragma once
// What the bot designer's form holds between saves, GUI-free: read once from a bot record, changed by the form's
// controls, and written into the body of "/updatebot" on each save. A list box that is unticked keeps its items;
// a save sends them only while the box is ticked.
#include "client/qx_json.h"

#include <QString>
#include <QStringList>

struct BotFormState
{
    QString name;
    QString description;
    QString instructions;
    QString starters; // the "开场白" field

    bool startersOn = false;        // "设置开场白"
    bool suggestionsOn = false;     // "预设问题"
    bool knowledgeOn = false;       // "使用知识库"
    bool webSearchOn = false;       // "使用联网搜索"
    bool codeInterpreterOn = false; // "使用代码解释器"
    bool toolsOn = false;           // "使用工具"

    QStringList suggestions;      // the suggested conversation starters
    Json files = Json::array();   // knowledge files as uploaded: {file_name, file_path, ...}
    QStringList fileNames;        // file_name of each file, same order
    Json actions = Json::array(); // tools: {id, name, type "plugin" | "flow"}
    QStringList actionLabels;     // "[" + type + "]-" + name of each tool, same order
    QString publicationType;      // "", "PUBLISHED" or "SHARED"

    // The form of a stored bot (an empty map gives the empty form). Items of the wrong shape are left out.
    static BotFormState fromBot(const Json &bot);
    // The body of a save: a copy of the bot map with the form's keys written over it.
    Json saveBody(const Json &bot) const;

    static QString actionLabel(const QString &type, const QString &name);
    // Adds the tool the action picker chose: a plugin (it has `name_of_human`) or a flow. An empty choice adds
    // nothing and answers false.
    bool addAction(const Json &picked);
    // Removes the first tool with this label; false when there is none.
    bool removeAction(const QString &label);
    // Adds an uploaded knowledge file (the upload's reply map).
    void addFile(const Json &file);
    // Removes the first file with this name; false when there is none.
    bool removeFile(const QString &fileName);
    // Adds a suggestion; an empty text adds nothing (false).
    bool addSuggestion(const QString &text);
    // Puts `text` in the place of the first suggestion equal to `old`; the same text changes nothing (false).
    bool editSuggestion(const QString &old, const QString &text);
    // Removes the first suggestion equal to the text.
    bool removeSuggestion(const QString &text);

    // The publication switches: "发布" is on for "PUBLISHED" and "SHARED"; "公开" only for "SHARED", and can be
    // turned on only while "发布" is on.
    bool isPublished() const;
    bool isShared() const;
    void setPublished(bool on);
    // Answers false (and changes nothing) while the bot is not published.
    bool setShared(bool on);
};
