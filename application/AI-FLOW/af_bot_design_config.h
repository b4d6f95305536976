#pragma once
// The bot designer's configuration form: logo, name, description, instructions, starters, suggested starters,
// knowledge files, web search, code interpreter, tools and the publication switches, with a floating save button.
//
// The form keeps what the user edits in its own state (BotFormState) until a save, which sends a copy of the bot map
// with the form written over it. Only two things write into the bot map itself: a logo upload (its `logo` path) and
// the first successful save of a new bot (its `id`; the designer then copies the saved body in through onSaved).
#include "AI-FLOW/af_bot_form.h"
#include "client/qx_json.h"
#include "common/qx_strings_list.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class Tovik_API;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QX_IconButton;
class QX_NetworkImage;
class QX_ProgressRing;

// An on/off switch: a rounded track with a round thumb, in the palette's progress colour when on.
class BotDesignerSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BotDesignerSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(40, 22); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class Tovik_BotDesignerConfig : public QWidget
{
    Q_OBJECT
public:
    // bot: the designer's bot map, which outlives the form. onSaved receives the saved body after the first
    // successful save of a new bot.
    Tovik_BotDesignerConfig(Tovik_API *api, Json *bot, std::function<void(Json)> onSaved = {},
                            QWidget *parent = nullptr);

    // ---- routines ----------------------------------------------------------------------------------------------
    // Saves the bot (one request; a save asked for while one runs is not started again).
    QCoro::Task<> saveBots();
    // Picks a picture and uploads it as the bot's logo.
    QCoro::Task<> uploadlogo();
    // Picks a pdf, docx or pptx and uploads it as a knowledge file.
    QCoro::Task<> uploadfile();
    // Shows the action picker; the chosen plugin or flow record, or an empty map.
    QCoro::Task<Json> editActions();
    // Redraws what the state changed ("setState").
    void setState();

    // ---- what tests read -----------------------------------------------------------------------------------------
    const BotFormState &form() const { return m_form; }
    bool isNewBot() const { return m_newBot; }
    bool isSaving() const { return m_saving; }
    bool isLogoUploading() const { return m_logoUploading; }
    bool isFileUploading() const { return m_fileUploading; }
    double logoFraction() const { return m_logoFraction; }
    double fileFraction() const { return m_fileFraction; }
    QString logoUrl() const;
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *descriptionField() const { return m_description; }
    QPlainTextEdit *instructionsField() const { return m_instructions; }
    QPlainTextEdit *startersField() const { return m_starters; }
    QCheckBox *startersBox() const { return m_startersBox; }
    QCheckBox *suggestionsBox() const { return m_suggestionsBox; }
    QCheckBox *knowledgeBox() const { return m_knowledgeBox; }
    QCheckBox *webSearchBox() const { return m_webSearchBox; }
    QCheckBox *codeInterpreterBox() const { return m_codeBox; }
    QCheckBox *toolsBox() const { return m_toolsBox; }
    StringListView *suggestionList() const { return m_suggestionList; }
    StringListView *fileList() const { return m_fileList; }
    StringListView *toolList() const { return m_toolList; }
    QWidget *suggestionArea() const { return m_suggestionArea; }
    QWidget *fileArea() const { return m_fileArea; }
    QWidget *toolArea() const { return m_toolArea; }
    QAbstractButton *publishSwitch() const { return m_publish; }
    QAbstractButton *shareSwitch() const { return m_share; }
    QToolButton *saveButton() const { return m_save; }
    QX_ProgressRing *logoRing() const { return m_logoRing; }
    QX_ProgressRing *fileRing() const { return m_fileRing; }
    QX_IconButton *logoAddButton() const { return m_logoAdd; }
    QX_NetworkImage *logoImage() const { return m_logoImage; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void applyTheme();
    void placeSaveButton();
    // The three list views' callbacks.
    void addSuggestion();
    void editSuggestion(const QString &text);
    void deleteSuggestion(const QString &text);
    void deleteFile(const QString &name);
    void addAction();
    void deleteAction(const QString &label);
    QCoro::Task<> runAddAction();
    // Picks one file of these types and uploads it, showing its progress through the two members; the upload's
    // reply map, or an empty map when nothing was picked or the upload failed (told by a toast).
    QCoro::Task<Json> pickAndUpload(QStringList extensions, bool Tovik_BotDesignerConfig::*running,
                                    double Tovik_BotDesignerConfig::*fraction);
    // Starts a save unless one runs.
    void startSave();

    QPointer<Tovik_API> m_api; // shared, not owned
    Json *m_bot;               // the designer's, outlives the form
    std::function<void(Json)> onSaved;

    // ---- state -------------------------------------------------------------------------------------------------
    BotFormState m_form;
    bool m_newBot = false;
    bool m_saving = false;
    bool m_logoUploading = false;
    double m_logoFraction = 0;
    bool m_fileUploading = false;
    double m_fileFraction = 0;
    StringListViewController m_actionController;
    StringListViewController m_suggestionController;
    StringListViewController m_fileController;

    // ---- widgets -----------------------------------------------------------------------------------------------
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QStackedWidget *m_logoStack = nullptr;
    QX_ProgressRing *m_logoRing = nullptr;
    QX_IconButton *m_logoAdd = nullptr;
    QX_NetworkImage *m_logoImage = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_description = nullptr;
    QPlainTextEdit *m_instructions = nullptr;
    QCheckBox *m_startersBox = nullptr;
    QWidget *m_startersArea = nullptr;
    QPlainTextEdit *m_starters = nullptr;
    QCheckBox *m_suggestionsBox = nullptr;
    QWidget *m_suggestionArea = nullptr;
    StringListView *m_suggestionList = nullptr;
    QCheckBox *m_knowledgeBox = nullptr;
    QWidget *m_fileArea = nullptr;
    QWidget *m_fileRingBox = nullptr;
    QX_ProgressRing *m_fileRing = nullptr;
    StringListView *m_fileList = nullptr;
    QCheckBox *m_webSearchBox = nullptr;
    QCheckBox *m_codeBox = nullptr;
    QCheckBox *m_toolsBox = nullptr;
    QWidget *m_toolArea = nullptr;
    StringListView *m_toolList = nullptr;
    BotDesignerSwitch *m_publish = nullptr;
    BotDesignerSwitch *m_share = nullptr;
    QList<QLabel *> m_labels;
    QToolButton *m_save = nullptr;
};
