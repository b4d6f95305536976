/*
 * Turns a bot record into editable form state and back into the body of a save. fromBot fills the
 * switches and lists, the edit methods change them in place, and saveBody merges the result over a
 * copy of the record. Files and tools are each held twice, as records and as the texts shown for
 * them, and the two lists are matched by position, so every add or remove has to touch both at the
 * same index.
 */
#include "AI-FLOW/af_bot_form.h"

namespace {

// A flag member stored as the number 1 (anything else, missing or of another type, is off).
bool flagIsOne(const Json &bot, const char *key)
{
    const Json *v = jFind(bot, key);
    // A stored true or the text "1" therefore reads as off, while 1 and 1.0 both read as on.
    return v && v->is_number() && v->get<double>() == 1.0;
}

int flag(bool on)
{
    return on ? 1 : 0;
}

// The position of the first equal text, or -1.
qsizetype firstIndex(const QStringList &list, const QString &text)
{
    return list.indexOf(text);
}

} // namespace

BotFormState BotFormState::fromBot(const Json &bot)
{
    BotFormState s;
    if (!bot.is_object() || bot.empty())
        return s;
    s.name = jStr(bot, "name");
    s.description = jStr(bot, "description");
    s.instructions = jStr(bot, "instructions");
    const QString starters = jStr(bot, "starters");
    // Trimmed because saveBody stores a single space when the opening text is switched off; " "
    // must read back as off, not as a text.
    if (!starters.trimmed().isEmpty()) {
        s.startersOn = true;
        s.starters = starters;
    }
    // the service sends the starters as {startertext}; a plain text is taken as it is
    for (const Json &item : jArray(bot, "starterlist")) {
        if (item.is_string())
            s.suggestions << toQ(item.get<std::string>());
        else if (jFind(item, "startertext"))
            s.suggestions << jStr(item, "startertext");
    }
    // The switch follows from the list, not from the stored "suggestions" number: a save with it
    // off sends an empty list, which reads back as off.
    s.suggestionsOn = !s.suggestions.isEmpty();
    for (const Json &file : jArray(bot, "files"))
        if (file.is_object())
            s.addFile(file);
    s.knowledgeOn = flagIsOne(bot, "knowledge");
    s.webSearchOn = flagIsOne(bot, "websearching");
    s.codeInterpreterOn = flagIsOne(bot, "codeinterpreter");
    for (const Json &action : jArray(bot, "actions")) {
        if (!action.is_object())
            continue;
        Json entry = Json::object();
        // The record's "plugin_id" is called "id" in the form, the same key addAction uses, and
        // saveBody renames it back. The contains test comes first because a const Json must not be
        // indexed with a missing key.
        entry["id"] = action.contains("plugin_id") ? action["plugin_id"] : Json(nullptr);
        entry["name"] = toStd(jStr(action, "name"));
        entry["type"] = toStd(jStr(action, "type"));
        s.actionLabels << actionLabel(jStr(entry, "type"), jStr(entry, "name"));
        s.actions.push_back(std::move(entry));
    }
    s.toolsOn = !s.actions.empty();
    s.publicationType = jStr(bot, "type");
    return s;
}

Json BotFormState::saveBody(const Json &bot) const
{
    // Starting from a copy lets keys the form doesn't know survive the save.
    Json body = bot.is_object() ? bot : Json::object();
    body["name"] = toStd(name);
    body["description"] = toStd(description);
    body["instructions"] = toStd(instructions);
    body["starters"] = startersOn ? toStd(starters) : std::string(" ");
    Json starterlist = Json::array();
    if (suggestionsOn)
        for (const QString &text : suggestions)
            starterlist.push_back(toStd(text));
    body["starterlist"] = std::move(starterlist);
    body["suggestions"] = flag(suggestionsOn);
    Json fileList = Json::array();
    if (knowledgeOn)
        for (const Json &file : files) {
            // Just these two keys are sent; whatever else the upload's reply held stays in the
            // form.
            Json item = Json::object();
            item["file_name"] = toStd(jStr(file, "file_name"));
            item["file_path"] = toStd(jStr(file, "file_path"));
            fileList.push_back(std::move(item));
        }
    body["files"] = std::move(fileList);
    body["knowledge"] = flag(knowledgeOn);
    body["websearching"] = flag(webSearchOn);
    body["codeinterpreter"] = flag(codeInterpreterOn);
    Json actionList = Json::array();
    if (toolsOn)
        for (const Json &entry : actions) {
            Json item = Json::object();
            item["plugin_id"] = entry.contains("id") ? entry["id"] : Json(nullptr);
            item["name"] = entry.value("name", Json(""));
            item["type"] = entry.value("type", Json(""));
            actionList.push_back(std::move(item));
        }
    body["actions"] = std::move(actionList);
    body["type"] = toStd(publicationType);
    // Fills in the picture for a record without the key; an existing value is left alone, even an
    // empty one.
    if (!body.contains("logo"))
        body["logo"] = "img/bot.png";
    return body;
}

QString BotFormState::actionLabel(const QString &type, const QString &name)
{
    // Type "flow" and name "Search" give "[flow]-Search", the text removeAction looks for.
    return QLatin1Char('[') + type + QStringLiteral("]-") + name;
}

bool BotFormState::addAction(const Json &picked)
{
    if (!picked.is_object() || picked.empty())
        return false;
    // The key's presence decides, not its value: a plugin with an empty name_of_human is still a
    // plugin.
    const bool plugin = picked.contains("name_of_human");
    const QString type = plugin ? QStringLiteral("plugin") : QStringLiteral("flow");
    const QString name = jStr(picked, plugin ? "name_of_human" : "name");
    Json entry = Json::object();
    entry["id"] = picked.contains("id") ? picked["id"] : Json(nullptr);
    entry["name"] = toStd(name);
    entry["type"] = toStd(type);
    actions.push_back(std::move(entry));
    actionLabels << actionLabel(type, name);
    return true;
}

bool BotFormState::removeAction(const QString &label)
{
    const qsizetype i = firstIndex(actionLabels, label);
    // The index comes from the labels but is also used to erase from actions, so it is checked
    // against that array's size too.
    if (i < 0 || i >= qsizetype(actions.size()))
        return false;
    actionLabels.removeAt(i);
    actions.erase(actions.begin() + i);
    return true;
}

void BotFormState::addFile(const Json &file)
{
    files.push_back(file);
    fileNames << jStr(file, "file_name");
}

bool BotFormState::removeFile(const QString &fileName)
{
    const qsizetype i = firstIndex(fileNames, fileName);
    if (i < 0 || i >= qsizetype(files.size()))
        return false;
    fileNames.removeAt(i);
    files.erase(files.begin() + i);
    return true;
}

bool BotFormState::addSuggestion(const QString &text)
{
    if (text.isEmpty())
        return false;
    suggestions << text;
    return true;
}

bool BotFormState::editSuggestion(const QString &old, const QString &text)
{
    if (text == old)
        return false;
    const qsizetype i = firstIndex(suggestions, old);
    if (i < 0)
        return false;
    suggestions[i] = text;
    return true;
}

bool BotFormState::removeSuggestion(const QString &text)
{
    const qsizetype i = firstIndex(suggestions, text);
    if (i < 0)
        return false;
    suggestions.removeAt(i);
    return true;
}

bool BotFormState::isPublished() const
{
    return publicationType == QLatin1String("PUBLISHED") || publicationType == QLatin1String("SHARED");
}

bool BotFormState::isShared() const
{
    return publicationType == QLatin1String("SHARED");
}

void BotFormState::setPublished(bool on)
{
    // Switching on also turns "SHARED" into "PUBLISHED", and switching off clears both states at
    // once.
    publicationType = on ? QStringLiteral("PUBLISHED") : QString();
}

bool BotFormState::setShared(bool on)
{
    if (publicationType.isEmpty())
        return false;
    // Ending the sharing falls back to "PUBLISHED", so the bot stays published.
    publicationType = on ? QStringLiteral("SHARED") : QStringLiteral("PUBLISHED");
    return true;
}
