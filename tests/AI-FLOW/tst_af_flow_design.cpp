// The flow designer page against the stand-in: a new flow's two fixed elements, a template's elements, an existing
// flow opening unchanged, the palette drop, zoom buttons, saving at zoom 1, the publication switches, the read-only
// page, links and mappings on the page, the element toolbar and the parameter editors, the sub-flow choice, leaving
// with changes, and the whole road from the flow manager through a drag from the palette, a link and a save back to
// the stored document.
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_flow_component.h"
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_flow_element.h"
#include "AI-FLOW/af_flow_test.h"
#include "AI-FLOW/af_workspace_page.h"
#include "AI-FLOW/qx_diagram/src/diagram_document.h"
#include "AI-FLOW/qx_diagram/src/draw_arrow.h"
#include "AI-FLOW/qx_diagram/src/element_handlers.h"
#include "AI-FLOW/qx_diagram/src/element_widget.h"
#include "AI-FLOW/qx_diagram/src/flow_chart.h"
#include "AI-FLOW/qx_diagram/src/resize_widget.h"
#include "common/qx_app_bar.h"
#include "common/qx_dict_input.h"
#include "common/qx_elided_label.h"
#include "common/qx_file_picker.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_keyvalue.h"
#include "common/qx_overlay.h"
#include "common/qx_spin_edit.h"
#include "common/qx_switch.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/drop_down_look.h"
#include "support/flow_args.h"
#include "support/page_fixtures.h"
#include "support/painted_text.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Whether the open toast with that text shows the green success tick (the icon's own pixels; the toast's progress
// bar is of the same green).
bool toastShowsGreenTick(const QString &text)
{
    // Looks through the open toasts with exactly this text and returns at the first green pixel.
    // The result is also false when no such toast is open, so a caller that expects false has to
    // wait for the toast first, as saveToastSignsTheOutcome() does; otherwise a missing toast
    // would pass for one without a tick.
    for (QX_Toast *t : QX_Toast::openToasts()) {
        if (t->text() != text)
            continue;
        for (QLabel *label : t->findChildren<QLabel *>()) {
            // A label that holds text and no picture yields a null image of 0 by 0, so the two
            // pixel loops are skipped for it. Reading the pictures of the labels, and not a grab
            // of the whole toast, is what keeps the green progress bar out of the search.
            const QImage icon = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor c = icon.pixelColor(x, y);
                    // Green has to lead red by more than 80 and blue by more than 40 in a mostly
                    // opaque pixel. For instance (76, 175, 80) passes, since 175 > 156 and 175 >
                    // 120, while white fails with 255 against 335 and an orange such as (255, 152,
                    // 0) fails on red.
                    if (c.alpha() > 128 && c.green() > c.red() + 80 && c.green() > c.blue() + 40)
                        return true;
                }
        }
    }
    // Reached both when a matching toast has no green pixel and when no toast matches at all.
    return false;
}

// The text form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
// 9, a or b. It is anchored at both ends and takes lower-case digits alone, so a form in braces or
// in capitals does not match.
const QRegularExpression
    uuidForm(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// The component types in the order in which the dashboard holds its elements. Comparing this list
// checks the number, the types and the order of the elements in one step; the order counts because
// many tests pick elements by their index.
QStringList types(const Dashboard &d)
{
    QStringList out;
    for (const ElementPtr &e : d.elements)
        out << FlowComponent::dataType(e->data);
    return out;
}

// The editor of a parameter in an element's view.
template <typename W> W *editorIn(FlowElementView *view, const char *key)
{
    // Null comes back for a missing view, for a missing box and for a box that holds another kind
    // of editor, so a test can ask for the editor it expects and check the pointer. The pointer
    // goes stale once the element's content is built anew, so fetch it again after settle() or
    // after an edit that rebuilds the view.
    QWidget *box = view ? view->editorBox(QLatin1String(key)) : nullptr;
    return box ? box->findChild<W *>() : nullptr;
}

// The palette entry of a component type.
Json entryOf(AIFlowDesignHomepage *page, const char *type)
{
    // Returns a copy of the first entry with that type. An unknown type gives an empty object,
    // which has no title, and dropOnTheCanvas() shows that an entry without a title adds nothing;
    // a misspelt type therefore turns up as a missing element in the calling test.
    for (const Json &e : page->palette())
        if (e["name"] == type)
            return e;
    return Json::object();
}

} // namespace

// Tests of the designer page against one test service that lives for the whole run. Before each
// test the service's flow table is put back to its seeded content, the test opens the page in a
// navigator of its own through open(), and cleanup() tears both down. Qt Test finds the private
// slots by itself and runs them in the order of their declaration; a slot whose name ends in _data
// supplies the rows for the test of the same name.
class TestAfFlowDesign : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test. The language is set to English because the tests compare
    // dialog and toast texts and look up buttons by their English labels; a test that switches the
    // language has to switch it back.
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
        // A copy and no reference: saves write into the service's table, and init() needs the
        // untouched content to restore it.
        seeded = client->standin().table("flows");
    }
    void init()
    {
        // The table is restored before the two lists are fetched. The other way round, the fetches
        // would return what the previous test saved.
        client->standin().table("flows") = seeded;
        runTask(api()->getflowlist());
        runTask(api()->getflowlist(QStringLiteral("SHARED")));
    }
    void cleanup()
    {
        // Open dialogs and toasts go first, while the page they belong to still exists. After them
        // the navigator goes with its pages, and the root store is reset last, so that no page of
        // the finished test lives to see the reset.
        dismissDialogs();
        for (QX_Toast *t : QX_Toast::openToasts())
            t->close();
        nav.reset();
        rootStore().reset();
        // Objects released with deleteLater() outside a running event loop are not removed by a
        // plain processEvents(); sending the DeferredDelete events by hand removes them now, so
        // that they cannot show up among the widgets of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // After this api() has nothing to hand out, so it belongs at the very end of the run.
    void cleanupTestCase() { client.reset(); }

    void newFlowGetsItsInputAndOutput();
    void templateFlowGetsTheTemplatesElementsOnly();
    void existingFlowOpensUnchanged();
    void unreadableContentIsReported();
    void dropOnTheCanvas_data();
    void dropOnTheCanvas();
    void zoomButtons();
    void saveWritesAtZoomOne();
    void exportAtAnotherZoomImportsAtTheOriginalSizes();
    void importAtAnyZoomStoresWhatTheFileHeld_data();
    void importAtAnyZoomStoresWhatTheFileHeld();
    void documentsCarryNoSelectionLook();
    void selectionRestylesTwoViews();
    void failedSaveKeepsTheMark();
    void saveToastSignsTheOutcome_data();
    void saveToastSignsTheOutcome();
    void publicationSwitches();
    void readOnlyPage();
    void linksOnThePage();
    void deletingAMiddleTargetKeepsTheOtherMappings();
    void mappingChoiceWithSeveralLinks();
    void toolbarRules_data();
    void toolbarRules();
    void editors_data();
    void editors();
    void narrowElementElidesItsTitleAndKeepsTheButtons();
    void narrowestElementCutsItsLabelsWithAnEllipsis();
    void narrowElementKeepsEveryEditorReadable_data();
    void narrowElementKeepsEveryEditorReadable();
    void dropDownArrowFollowsTheZoom_data();
    void dropDownArrowFollowsTheZoom();
    void spinnersShowTheirValueWhole();
    void narrowestElementsKeepNumbersAndChoicesReadable_data();
    void narrowestElementsKeepNumbersAndChoicesReadable();
    void narrowElementsScreenshots();
    void choiceEditorReadsInDark();
    void zoomRescalesTheViewsInPlace_data();
    void zoomRescalesTheViewsInPlace();
    void editsRebuildOnlyTheEditedView_data();
    void editsRebuildOnlyTheEditedView();
    void anUpdatedViewLooksFreshlyBuilt_data();
    void anUpdatedViewLooksFreshlyBuilt();
    void viewsOffTheCanvasCatchUpWhenTheyComeIn();
    void typedTestValuesSurviveKeyValueEdits_data();
    void typedTestValuesSurviveKeyValueEdits();
    void longTextEditorOpensTheTextEditor();
    void subflowChoice();
    void leaving_data();
    void leaving();
    void everyEditAsksOnLeaving_data();
    void everyEditAsksOnLeaving();
    void headerTools();
    void testWindowOpensAndCloses();
    void testWindowFollowsTheInputParameters();
    void wholeRoad();
    void screenshots();

private:
    // Borrowed from the client fixture, which keeps the ownership; valid from initTestCase() to
    // cleanupTestCase().
    Tovik_API *api() { return client->api.get(); }
    // Opens the designer on the given flow in a new 1500 by 950 navigator and returns it once it
    // is on top, ready and drawn. Assigning nav destroys the navigator of an earlier call together
    // with its page, so pointers and dashboard references taken from a previous open() in the same
    // test must not be used afterwards. With editable false the page is the read-only one.
    AIFlowDesignHomepage *open(const FlowDesignerArgs &args, bool editable = true)
    {
        nav = std::make_unique<Navigator>(new QWidget);
        nav->resize(1500, 950);
        nav->show();
        // Created before the page is pushed, so it records every pop of this navigator. The second
        // argument of the signal is the result the page closed with, which the tests read as
        // popped->at(0)[1].
        popped = std::make_unique<QSignalSpy>(nav.get(), &Navigator::popped);
        auto *page = new AIFlowDesignHomepage(api(), editable, args);
        nav->pushDetached(page);
        // QVERIFY leaves the enclosing function with a bare return, which would not compile in a
        // function that returns a pointer; the lambda gives it a void function to leave. A timeout
        // thus marks the test as failed, but open() itself goes on and still returns the page.
        [&] { QVERIFY(TestEnv::waitUntil([&] { return nav->top() == page && page->isReady(); })); }();
        settle(page);
        return page;
    }
    // Lets pending events run and then has the canvas build its views anew. Content widgets and
    // editors fetched before this call are replaced by it, so tests look them up again afterwards.
    // Where a test checks that widgets survive a change, it has to use settleInPlace().
    static void settle(AIFlowDesignHomepage *page)
    {
        // Several passes, because work done in one pass can post events that run only in the next.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        page->chart()->redrawNow();
        QCoreApplication::processEvents();
    }
    // The flow content inside the element's canvas widget. Null when the canvas has no widget for
    // the element, when the widget has not built its content yet (as for an element that has been
    // off the canvas so far) and when the content is of another kind.
    static FlowElementView *viewOf(AIFlowDesignHomepage *page, const ElementPtr &e)
    {
        ElementWidget *w = page->chart()->viewOf(*e);
        return w ? qobject_cast<FlowElementView *>(w->content()) : nullptr;
    }
    // Runs what a change asked for (the canvas's deferred work, deferred deletes) without a redraw of its own.
    static void settleInPlace()
    {
        // Repeated for the same reason as in settle(): deferred work can post further work.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Replaced contents are really gone after this, so a test that compares widgets before and
        // after does not count leftovers that merely wait for their deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Double-clicks a long text field: the text editor opens on its text (shown); the text is replaced there and
    // confirmed with OK.
    static void editInTextEditor(QPlainTextEdit *field, const QString &shown, const QString &replacement)
    {
        // The checks in this helper leave the helper alone and not the calling test. A caller with
        // further steps that depend on the edit should look at QTest::currentTestFailed()
        // afterwards.
        QVERIFY(field);
        // Sent to the viewport, since a scroll area such as QPlainTextEdit receives its mouse
        // events there and not on its frame.
        QTest::mouseDClick(field->viewport(), Qt::LeftButton);
        QDialog *dialog = nullptr;
        // Searches the top-level widgets for a visible QDialog and takes the last one found, so no
        // other top-level dialog may be open when the helper is called.
        QVERIFY(TestEnv::waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        auto *edit = dialog->findChild<QPlainTextEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->toPlainText(), shown);
        edit->setPlainText(replacement);
        // The button is known by its label alone, so this works only while the language is
        // English.
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("OK"))
                b->click();
    }
    // The first element of a component type.
    static ElementPtr elementOf(AIFlowDesignHomepage *page, const char *type)
    {
        // Searches in the dashboard's order and gives null when the type does not occur. With
        // several elements of a type, the first one added wins.
        for (const ElementPtr &e : page->dashboard().elements)
            if (FlowComponent::dataType(e->data) == QLatin1String(type))
                return e;
        return nullptr;
    }
    // Adds a record of that key through the key-value list's own dialog.
    static void addRecordThroughTheList(keyValueList *list, const QString &key)
    {
        // A null list means that the element's view had no key-value editor under the key; the
        // helper then returns with the test marked as failed.
        QVERIFY(list);
        list->addRecord(); // not awaited: completes with the dialog
        QVERIFY(waitDialog());
        // The dialog shell and the key-value form are two widgets: the form is found inside the
        // shell, while the confirm button is looked up from the shell itself.
        auto *dialog = topDialog()->findChild<KeyValueDialog *>();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("keyValueKey"))->setText(key);
        topDialog()->findChild<QPushButton *>(QStringLiteral("keyValueConfirm"))->click();
        // The record reaches the list when the dialog completes, so the helper waits until the
        // dialog is gone before it lets the change settle.
        QVERIFY(TestEnv::waitUntil([] { return topDialog() == nullptr; }));
        // Settles without a redraw, so that the caller can still tell which views the edit itself
        // rebuilt.
        settleInPlace();
    }
    // An element holding the given parameters, added to the page's diagram.
    static ElementPtr addWithParameters(AIFlowDesignHomepage *page, const Json &properties, const char *type = "API",
                                        QSizeF size = {250, 350})
    {
        // The element goes straight into the dashboard and not through dropEntry(), so its title,
        // name and size are the ones written here and no generated name or selection gets in the
        // way. OutputMapValue is empty because the element has no links; the list holds one entry
        // for each outgoing link.
        Json data{{"title", "T"},
                  {"type", type},
                  {"name", "N"},
                  {"properties", properties},
                  {"OutputMapValue", Json::array()}};
        auto e = FlowElement::create(0xFFFFFFFF, data, {}, ElementKind::rectangle, size, QStringLiteral("x"));
        page->dashboard().addElement(e);
        return e;
    }
    // An element holding one parameter p under the key "p".
    static ElementPtr addWithParameter(AIFlowDesignHomepage *page, const Json &p, const char *type = "API")
    {
        // Tests that use this helper ask for the editor under the same key "p".
        return addWithParameters(page, Json{{"p", p}}, type);
    }

    // The test service and the API object that talks to it, shared by all tests of the run.
    std::unique_ptr<ClientFixture> client;
    // The navigator of the current test with the pages opened in it. open() replaces it, cleanup()
    // drops it, and screenshots() hands it over to the picture helper.
    std::unique_ptr<Navigator> nav;
    // Watches the pops of nav and is made anew by open(). cleanup() leaves it in place, so it says
    // something only in a test that has called open(); wholeRoad() builds its navigator by hand
    // and does not use it.
    std::unique_ptr<QSignalSpy> popped;
    // The flow table as the service started with it. Tests rely on the positions: 0 is the private
    // flow 会议纪要 with input, output, knowledge query and model in this order, 1 is the published
    // flow 翻译助手, and 2 is a shared flow with two elements, which also serves as the template.
    // Reordering the seed breaks many tests at once.
    Json seeded;
};

// A flow without content gets its input and output from the page itself, and the second of them
// ends up selected. The flow counts as changed from the start, since the service does not hold it
// yet.
void TestAfFlowDesign::newFlowGetsItsInputAndOutput()
{
    AIFlowDesignHomepage *page = open(newFlow(QStringLiteral("Fresh")));
    const Dashboard &d = page->dashboard();
    QCOMPARE(types(d), (QStringList{"FLOWINPUT", "FLOWOUTPUT"}));
    // The element added last is the selected one, which is why the checks below find the thick
    // blue border on the output and a border of 1 on the input.
    QCOMPARE(page->selectedIndex(), 1);
    QCOMPARE(d.elements[1]->borderThickness, 2.0);
    QCOMPARE(d.elements[1]->borderColor, Argb(0xFF2196F3));
    QCOMPARE(d.elements[0]->borderThickness, 1.0);
    // A name is the type followed by the element's number counted from 1 over the whole flow and
    // not per type, so the output gets 2 although it is the first of its kind. The text field
    // holds the same position counted from 0.
    QCOMPARE(d.elements[0]->data["name"], "FLOWINPUT1");
    QCOMPARE(d.elements[1]->data["name"], "FLOWOUTPUT2");
    QCOMPARE(d.elements[0]->text, QStringLiteral("0"));
    QVERIFY(page->changed());
    // The call id exists before the first save: the page makes it up itself, and the address shown
    // to the user already ends in it.
    QVERIFY(uuidForm.match(page->callid()).hasMatch());
    QVERIFY(page->callAddress().endsWith(QStringLiteral("/flow/") + page->callid()));
    QVERIFY(page->callAddress().startsWith(api()->scheme + QStringLiteral("://") + api()->host));
    // the palette offers every component but the fixed input and output, titles without whitespace
    QStringList titles;
    // The full text is read and not the label's text(), which may be cut with an ellipsis in a
    // narrow column.
    for (auto *l : page->paletteColumn()->findChildren<QX_ElidedLabel *>(QStringLiteral("paletteTitle")))
        titles << l->fullText();
    // palette() still lists the input and output components, which the page needs for its own two
    // elements; the column leaves exactly these two out.
    QCOMPARE(titles.size(), int(page->palette().size()) - 2);
    QVERIFY(titles.contains(QStringLiteral("大语言模型")));
    QVERIFY(!titles.contains(QStringLiteral("流程输入")));
    // later builds add nothing
    page->setState();
    settle(page);
    // d refers to the live dashboard, so it shows the state after the second build. The two
    // elements must be added once and not on each build.
    QCOMPARE(d.elements.size(), 2);
}

// With a template the flow takes over the template's elements and gets no input and output of its
// own; otherwise the flow would hold them twice.
void TestAfFlowDesign::templateFlowGetsTheTemplatesElementsOnly()
{
    const QString content = QString::fromStdString(seeded[2]["content"].get<std::string>());
    AIFlowDesignHomepage *page = open(newFlow(QStringLiteral("From template"), content));
    // The template is read with the same document reader, so the ids come from the content itself.
    // The sizes are compared first, which keeps the loop below within both lists.
    const DocumentRead expected = readDocumentElements(content.toUtf8());
    QCOMPARE(page->dashboard().elements.size(), expected.elements.size());
    for (qsizetype i = 0; i < expected.elements.size(); ++i)
        QCOMPARE(page->dashboard().elements[i]->id, expected.elements[i]->id);
    // The elements come from the template but the flow itself is new: it counts as unsaved and has
    // a fresh call id of its own.
    QVERIFY(page->changed());
    QVERIFY(uuidForm.match(page->callid()).hasMatch());
}

// Opening a stored flow must leave it as it is: the same elements, names and call id, and no mark
// of a change. The second half deletes the elements behind the page's back to see that a later
// build does not load the stored content again.
void TestAfFlowDesign::existingFlowOpensUnchanged()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    QCOMPARE(types(page->dashboard()), (QStringList{"FLOWINPUT", "FLOWOUTPUT", "VECTORQUERY", "LLM"}));
    QVERIFY(!page->changed());
    QCOMPARE(page->callid(), QString::fromStdString(seeded[0]["callid"].get<std::string>()));
    QCOMPARE(page->name(), QStringLiteral("会议纪要"));
    QCOMPARE(page->alias(), QStringLiteral("minutes"));
    // every element is drawn with its editors, its handles where its links start and end
    for (double zoom : {1.0, 0.8}) {
        page->dashboard().setZoomFactor(zoom);
        settle(page);
        for (const ElementPtr &e : page->dashboard().elements) {
            QVERIFY(viewOf(page, e));
            for (ElementHandler *h : page->chart()->viewOf(*e)->handlers()) {
                // The centre is worked out with floating-point rectangles, since QRect::center()
                // rounds to whole pixels. Both points are in the canvas's coordinates; a
                // difference below 3 px in x and y together is accepted because widgets sit on
                // whole pixels while the model does not, which shows at zoom 0.8.
                const QPointF shown = QRectF(h->mapTo(page->chart(), QPoint(0, 0)), QSizeF(h->size())).center();
                const QPointF model = e->pointAt(handlerAlignment(h->handler()));
                QVERIFY2((shown - model).manhattanLength() < 3, qPrintable(QStringLiteral("%1 %2,%3 vs %4,%5")
                                                                               .arg(zoom)
                                                                               .arg(shown.x())
                                                                               .arg(shown.y())
                                                                               .arg(model.x())
                                                                               .arg(model.y())));
            }
        }
    }
    // deleting every element does not bring the stored content back at the next build
    const QList<ElementPtr> all = page->dashboard().elements;
    // The loop runs over a copy of the list, because removeElement() shortens the dashboard's own
    // list meanwhile.
    for (const ElementPtr &e : all)
        page->dashboard().removeElement(*e);
    page->setState();
    QVERIFY(page->dashboard().elements.isEmpty());
    // The elements were removed from the dashboard directly and not by the page's own delete, so
    // the page does not count as changed: Back closes it at once, without a question and with the
    // result true.
    page->appBar()->backButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return popped->size() == 1; }));
    QVERIFY(openMessageTexts().isEmpty());
    QCOMPARE(popped->at(0)[1].toBool(), true);
}

// Content that cannot be parsed gives a message and an empty canvas instead of a half-built flow.
void TestAfFlowDesign::unreadableContentIsReported()
{
    FlowDesignerArgs args = argsOf(seeded[0]);
    // The JSON breaks off inside the array of elements.
    args.content = QStringLiteral("{\"elements\": [");
    // Has to be registered before the page opens. Besides keeping the expected warning out of the
    // log, it makes the test fail if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^flow content cannot be read")));
    AIFlowDesignHomepage *page = open(args);
    QVERIFY(TestEnv::waitUntil([] { return openMessageTexts() == QStringList{"The flow's content cannot be read"}; }));
    QVERIFY(page->dashboard().elements.isEmpty());
    // Unchanged although the canvas is empty: leaving the page then does not offer to save the
    // empty canvas over the stored flow.
    QVERIFY(!page->changed());
}

// The canvas begins at x = 280, to the right of the palette column. The first two rows stand on
// either side of that edge: 279 still counts as the palette, 280 already as the canvas.
void TestAfFlowDesign::dropOnTheCanvas_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("created");
    QTest::newRow("over the palette") << 279.0 << false;
    QTest::newRow("at the canvas edge") << 280.0 << true;
    QTest::newRow("in the canvas") << 700.0 << true;
}

// A drop adds an element only over the canvas, and only for a payload that is a palette entry. The
// seeded flow has four elements, so a successful drop makes five.
void TestAfFlowDesign::dropOnTheCanvas()
{
    QFETCH(double, x);
    QFETCH(bool, created);
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    QVERIFY(!page->changed());
    page->dropEntry(entryOf(page, "API"), QPointF(x, 400));
    QCOMPARE(page->dashboard().elements.size(), created ? 5 : 4);
    QCOMPARE(page->changed(), created);
    if (created) {
        // The new element goes to the end of the list and becomes the selected one.
        QCOMPARE(page->selectedIndex(), 4);
        const ElementPtr e = page->dashboard().elements.last();
        // The fifth element of the flow, hence API5, with the position 4 counted from 0 in its
        // text; the number is not a count of API elements.
        QCOMPARE(e->data["name"], "API5");
        QCOMPARE(e->text, QStringLiteral("4"));
        QCOMPARE(e->handlers, (QList<Handler>{Handler::leftCenter, Handler::rightCenter}));
    }
    // a payload without a title is no palette entry
    page->dropEntry(Json{{"name", "API"}}, QPointF(700, 400));
    // The point lies well inside the canvas, so only the missing title can be the reason why
    // nothing is added, whichever row is running.
    QCOMPARE(page->dashboard().elements.size(), created ? 5 : 4);
}

// The two ends of the zoom range behave differently. At the top the zoom reaches 2.0 from 1.8 and
// further clicks hold it there; at the bottom a step that would fall below the minimum is refused
// as a whole, so 0.26 stays 0.26 and is not moved to the minimum.
void TestAfFlowDesign::zoomButtons()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    QToolButton *in = page->floatingButton(QStringLiteral("zoomIn"));
    QToolButton *out = page->floatingButton(QStringLiteral("zoomOut"));
    QCOMPARE(in->toolTip(), QStringLiteral("Zoom In"));
    QCOMPARE(out->toolTip(), QStringLiteral("Refresh"));
    in->click();
    QCOMPARE(d.zoomFactor(), 1.2);
    d.setZoomFactor(1.8);
    in->click();
    QCOMPARE(d.zoomFactor(), 2.0);
    in->click();
    QCOMPARE(d.zoomFactor(), 2.0);
    d.setZoomFactor(0.26);
    out->click();
    QCOMPARE(d.zoomFactor(), 0.26); // below the minimum: refused
    d.setZoomFactor(1.2);
    out->click();
    // Compared with a tolerance, as the step down from 1.2 is a floating-point calculation and
    // need not give exactly 1.
    QVERIFY(qFuzzyCompare(d.zoomFactor(), 1.0));
    // The zoom belongs to the view and not to the document, so it gives no reason to save.
    QVERIFY(!page->changed());
}

// Elements in the dashboard carry their sizes at the current zoom, while a stored document holds
// them at zoom 1. A save made at 1.5 therefore has to write scaled-back sizes and leave the view
// as the user sees it.
void TestAfFlowDesign::saveWritesAtZoomOne()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    page->dropEntry(entryOf(page, "PROMPT"), QPointF(700, 400));
    d.setZoomFactor(1.5);
    const QPointF before = d.elements[0]->position;
    // 250 at zoom 1 times 1.5 gives 375. The same number is checked after the save, when the
    // written document holds 250.
    QCOMPARE(d.elements[0]->size.width(), 375.0);
    // Clears the requests made so far, among them the list fetches in init(), so that the counts
    // below cover the save alone.
    client->standin().clearLog();
    page->floatingButton(QStringLiteral("save"))->click();
    // The save runs in the background. The counter goes up when an attempt has finished, also when
    // it failed, so waiting for it says nothing about success; the checks that follow do.
    QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
    const Json body = client->only(QStringLiteral("/updateflow")).json();
    QCOMPARE(body["callid"], seeded[0]["callid"]);
    QCOMPARE(body["name"], "会议纪要");
    QCOMPARE(body["alias"], "minutes");
    QCOMPARE(body["description"], "会议录音生成纪要");
    QCOMPARE(body["flowtype"], "");
    const DocumentRead written = readDocumentElements(QByteArray::fromStdString(body["content"].get<std::string>()));
    QVERIFY(!written.error);
    QCOMPARE(written.elements.size(), 5);
    for (const ElementPtr &e : written.elements)
        QCOMPARE(e->size.width(), 250.0);
    QCOMPARE(d.zoomFactor(), 1.5);
    // A tiny tolerance, since scaling a position to zoom 1 and back may change its last digits.
    QVERIFY(qAbs(d.elements[0]->position.x() - before.x()) < 1e-6);
    QCOMPARE(d.elements[0]->size.width(), 375.0);
    QVERIFY(!page->changed());
    QVERIFY(openToastTexts().contains(QStringLiteral("Flow saved successfully")));
    // A successful save fetches the flow list once more.
    QCOMPARE(client->standin().requestsTo(QStringLiteral("/flowlist")).size(), 1);
    // What the service stores is the body's content unchanged.
    QCOMPARE(client->standin().table("flows")[0]["content"], body["content"]);
}

// Takes a flow out through a file and back in. The export happens at a zoom other than 1, so sizes
// written as the view holds them would come back shrunk and then be saved that way.
void TestAfFlowDesign::exportAtAnotherZoomImportsAtTheOriginalSizes()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    struct Look
    {
        QSizeF size;
        double textSize;
    };
    // Noted at zoom 1, before the view is zoomed, as the reference for the file, the import and
    // the save.
    QList<Look> original;
    for (const ElementPtr &e : d.elements)
        original << Look{e->size, e->textSize};
    d.setZoomFactor(0.69);
    settle(page);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zoomed.flow"));
    // Answers the file picker in advance with this path, so the export runs without a file dialog
    // on the screen.
    QX_FilePicker::setTestAnswers({{path}});
    page->findChild<QAction *>(QStringLiteral("exportFlow"))->trigger();
    QVERIFY(TestEnv::waitUntil([&] { return QFile::exists(path); }));
    // the view keeps its zoom
    QVERIFY(qFuzzyCompare(d.zoomFactor(), 0.69));

    // the file holds the sizes at zoom 1
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const DocumentRead written = readDocumentElements(file.readAll());
    file.close();
    QVERIFY(!written.error);
    QCOMPARE(written.elements.size(), original.size());
    for (int i = 0; i < original.size(); ++i) {
        // Sizes and floating-point numbers are compared with Qt's small tolerance, which takes up
        // the rounding left by scaling to 0.69 and back.
        QCOMPARE(written.elements[i]->size, original[i].size);
        QCOMPARE(written.elements[i]->textSize, original[i].textSize);
    }

    // imported at zoom 1, the elements come back at their own sizes, and the next save keeps them
    d.setZoomFactor(1);
    settle(page);
    QX_FilePicker::setTestAnswers({{path}});
    page->findChild<QAction *>(QStringLiteral("importFlow"))->trigger();
    QVERIFY(waitDialog());
    // The import asks before it replaces the flow. answerDialog() takes the position of the
    // answer: 0 is Cancel and 1 the confirming one.
    answerDialog(1);
    // Neither opening nor exporting marks the flow as changed, so the mark appearing here tells
    // that the import is through.
    QVERIFY(TestEnv::waitUntil([&] { return page->changed(); }));
    settle(page);
    QCOMPARE(d.elements.size(), original.size());
    for (int i = 0; i < original.size(); ++i) {
        QCOMPARE(d.elements[i]->size, original[i].size);
        QCOMPARE(d.elements[i]->textSize, original[i].textSize);
    }
    // The sizes must still be right after the import has been saved, because an error in scaling
    // could show up only on the next write.
    client->standin().clearLog();
    page->floatingButton(QStringLiteral("save"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
    const DocumentRead saved = readDocumentElements(
        QByteArray::fromStdString(client->only(QStringLiteral("/updateflow")).json()["content"].get<std::string>()));
    QVERIFY(!saved.error);
    for (int i = 0; i < original.size(); ++i)
        QCOMPARE(saved.elements[i]->size, original[i].size);
}

// Both factors are powers of two, so scaling a floating-point number by them and back loses
// nothing. The test needs this because it compares whole documents byte for byte.
void TestAfFlowDesign::importAtAnyZoomStoresWhatTheFileHeld_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("0.5") << 0.5;
    QTest::newRow("2") << 2.0;
}

// Imports the same file while the view is zoomed in or out. The elements appear at the view's
// zoom, but what is exported or saved afterwards must equal the file exactly.
void TestAfFlowDesign::importAtAnyZoomStoresWhatTheFileHeld()
{
    QFETCH(double, zoom);
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    QTemporaryDir dir;
    // Exports under the given name and returns the bytes of the file. An empty array stands for a
    // file that was not written or could not be opened, so callers check for it.
    const auto exportTo = [&](const QString &name) {
        const QString path = dir.filePath(name);
        QX_FilePicker::setTestAnswers({{path}});
        page->findChild<QAction *>(QStringLiteral("exportFlow"))->trigger();
        const bool written = TestEnv::waitUntil([&] { return QFile::exists(path); });
        QFile file(path);
        return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Imports the named file and waits until the first element is another object than before. The
    // change mark would not do as the signal here, because the test imports twice and the mark is
    // already set the second time.
    const auto importFrom = [&](const QString &name) {
        QX_FilePicker::setTestAnswers({{dir.filePath(name)}});
        const ElementPtr before = d.elements.value(0);
        page->findChild<QAction *>(QStringLiteral("importFlow"))->trigger();
        QVERIFY(waitDialog());
        answerDialog(1);
        QVERIFY(TestEnv::waitUntil([&] { return !d.elements.isEmpty() && d.elements.first() != before; }));
        settle(page);
    };
    // a file as an import at zoom 1 leaves it (the first element in the middle of the canvas)
    QVERIFY(!exportTo(QStringLiteral("first.flow")).isEmpty());
    // One round through an import settles the positions, as importing moves the elements. Only a
    // file written after that can come back byte for byte; the seeded flow's own positions would
    // be shifted.
    importFrom(QStringLiteral("first.flow"));
    const QByteArray file = exportTo(QStringLiteral("file.flow"));
    QVERIFY(!file.isEmpty());
    const DocumentRead held = readDocumentElements(file);
    QVERIFY(!held.error);

    // imported while the view is zoomed: shown at that zoom, the view keeps it
    d.setZoomFactor(zoom);
    settle(page);
    importFrom(QStringLiteral("file.flow"));
    // The import fits the elements to the zoom that is set; it does not reset the zoom to 1.
    QCOMPARE(d.zoomFactor(), zoom);
    QCOMPARE(d.elements.size(), held.elements.size());
    for (int i = 0; i < held.elements.size(); ++i) {
        // A width of 250 in the file appears as 125 at zoom 0.5 and as 500 at zoom 2.
        QCOMPARE(d.elements[i]->size, held.elements[i]->size * zoom);
        QCOMPARE(d.elements[i]->textSize, held.elements[i]->textSize * zoom);
    }
    // the export and the service's copy hold what the file held, byte for byte
    QCOMPARE(exportTo(QStringLiteral("again.flow")), file);
    // Cleared so that client->only() finds just the request of this save.
    client->standin().clearLog();
    page->floatingButton(QStringLiteral("save"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
    QCOMPARE(
        QByteArray::fromStdString(client->only(QStringLiteral("/updateflow")).json()["content"].get<std::string>()),
        file);
    QCOMPARE(d.zoomFactor(), zoom);
}

// The thick blue border of the selected element is a look on the page, although it sits in the
// element's own border fields. It must not get into a saved or exported document, and one that is
// already in a stored document must not show up as a selection.
void TestAfFlowDesign::documentsCarryNoSelectionLook()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    page->updateElementSelected(d.elements[3]);
    QCOMPARE(d.elements[3]->borderThickness, 2.0);
    // Counts the elements of a document that carry the selection look. An unreadable document
    // starts at -1, so that its empty list of elements is not taken for a clean count of 0.
    const auto selectedLooks = [](const QByteArray &document) {
        const DocumentRead read = readDocumentElements(document);
        int n = read.error ? -1 : 0;
        for (const ElementPtr &e : read.elements)
            if (e->borderThickness != 1 || e->borderColor == 0xFF2196F3)
                ++n;
        return n;
    };
    // saved to the service
    client->standin().clearLog();
    page->floatingButton(QStringLiteral("save"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
    const QByteArray saved =
        QByteArray::fromStdString(client->only(QStringLiteral("/updateflow")).json()["content"].get<std::string>());
    QCOMPARE(selectedLooks(saved), 0);
    // still selected on the page
    QCOMPARE(d.elements[3]->borderThickness, 2.0);
    // Saving must leave the look out of the written copy alone; the page keeps both its selection
    // and the border.
    QCOMPARE(page->selectedIndex(), 3);
    // exported to a file
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.flow"));
    QX_FilePicker::setTestAnswers({{path}});
    QAction *exportAction = page->findChild<QAction *>(QStringLiteral("exportFlow"));
    QVERIFY(exportAction);
    exportAction->trigger();
    QVERIFY(TestEnv::waitUntil([&] { return QFile::exists(path); }));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray exported = file.readAll();
    file.close();
    QCOMPARE(selectedLooks(exported), 0);

    // an import clears the selection: no toolbar, no highlighted element
    QX_FilePicker::setTestAnswers({{path}});
    page->findChild<QAction *>(QStringLiteral("importFlow"))->trigger();
    QVERIFY(waitDialog());
    answerDialog(1);
    // The selection was at index 3 until now, so -1 also serves as the sign that the import has
    // finished.
    QVERIFY(TestEnv::waitUntil([&] { return page->selectedIndex() == -1; }));
    settle(page);
    for (const ElementPtr &e : d.elements) {
        QCOMPARE(e->borderThickness, 1.0);
        // The unlink button appears in the toolbar of a selected element of any kind, so its
        // absence shows that the element has no toolbar.
        QVERIFY(!viewOf(page, e)->toolButton(QStringLiteral("elementUnlink")));
    }

    // a document stored with a selection look (by an earlier version) opens with none
    Json stored = Json::parse(seeded[0]["content"].get<std::string>());
    // Gives the second element the two properties of the selection look, as if it had been saved
    // while selected.
    stored["elements"][1]["borderThickness"] = 2;
    stored["elements"][1]["borderColor"] = 0xFF2196F3;
    FlowDesignerArgs args = argsOf(seeded[0]);
    args.content = QString::fromStdString(stored.dump(2));
    // Opening the second page destroys the first one, so page and d must not be used from here on.
    AIFlowDesignHomepage *again = open(args);
    QCOMPARE(again->selectedIndex(), -1);
    QCOMPARE(again->dashboard().elements[1]->borderThickness, 1.0);
}

// Moving the selection changes two elements, the old and the new one, and should touch nothing
// else: the widgets on the canvas have to be the same objects before and after.
void TestAfFlowDesign::selectionRestylesTwoViews()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    page->updateElementSelected(d.elements[1]);
    settle(page);
    // Taken after settle(), whose redraw would otherwise replace the very widgets that are being
    // remembered.
    QList<QWidget *> before;
    for (const ElementPtr &e : d.elements)
        before << page->chart()->viewOf(*e)->content();
    const QList<ElementWidget *> views = page->chart()->elementViews();
    // a tap on another element
    ElementWidget *third = page->chart()->viewOf(*d.elements[3]);
    // Delivered straight to the element's widget, 20 px below its top edge and so at the height of
    // the toolbar band, so that no editor takes the click.
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(third->width() / 2, 20));
    QCOMPARE(page->selectedIndex(), 3);
    // Deliberately no settle() here: its redraw would build new views and hide whether the
    // selection did.
    QCoreApplication::processEvents();
    QCOMPARE(page->chart()->elementViews(), views); // no view made anew
    // nor any content: the old and the new selection change their toolbar and border in place
    for (int i = 0; i < d.elements.size(); ++i)
        QCOMPARE(page->chart()->viewOf(*d.elements[i])->content(), before[i]);
    QVERIFY(viewOf(page, d.elements[3])->toolButton(QStringLiteral("elementUnlink")));
    QVERIFY(!viewOf(page, d.elements[1])->toolButton(QStringLiteral("elementUnlink")));
    QCOMPARE(d.elements[1]->borderThickness, 1.0);
    QCOMPARE(d.elements[3]->borderThickness, 2.0);
}

// A refused save has to leave the flow marked as changed, otherwise the user could leave the page
// without being asked and lose the edits.
void TestAfFlowDesign::failedSaveKeepsTheMark()
{
    AIFlowDesignHomepage *page = open(newFlow(QStringLiteral("Fresh")));
    QVERIFY(page->changed());
    // Applies to the next request to this path alone; later saves go through again.
    client->standin().failNext(QStringLiteral("/updateflow"), FailMode::Refuse);
    client->standin().clearLog();
    page->floatingButton(QStringLiteral("save"))->click();
    // Failed attempts are counted too, which makes this usable as the end of the attempt.
    QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
    QVERIFY(openFailureToastTexts().contains(QStringLiteral("Failed to save Flow")));
    QVERIFY(page->changed());
    // The flow list is fetched again only after a save that succeeded.
    QVERIFY(client->standin().requestsTo(QStringLiteral("/flowlist")).isEmpty());
}

void TestAfFlowDesign::saveToastSignsTheOutcome_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tick");
    QTest::newRow("saved") << false << "Flow saved successfully" << true;
    QTest::newRow("refused") << true << "Failed to save Flow" << false;
}

// A saved flow's toast shows the green tick; a failed save's the warning sign, never the tick.
void TestAfFlowDesign::saveToastSignsTheOutcome()
{
    QFETCH(bool, refused);
    QFETCH(QString, text);
    QFETCH(bool, tick);
    // Run in both looks, because the tick has to be recognisable on the light and on the dark
    // ground of the toast.
    for (bool dark : {false, true}) {
        Screenshots::setTheme(dark);
        AIFlowDesignHomepage *page = open(newFlow(QStringLiteral("Fresh")));
        // Armed anew on each pass, since a refusal is used up by one request.
        if (refused)
            client->standin().failNext(QStringLiteral("/updateflow"), FailMode::Refuse);
        page->floatingButton(QStringLiteral("save"))->click();
        QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
        QVERIFY(TestEnv::waitUntil([&] { return openToastTexts().contains(text); }));
        // Safe to ask only now that the toast is known to be open, because toastShowsGreenTick()
        // also gives false for a missing toast.
        QCOMPARE(toastShowsGreenTick(text), tick);
        // Without this the second pass could find the toast of the first one, which has the same
        // text but was drawn in the other look.
        closeToasts();
        nav.reset();
    }
    Screenshots::setTheme(false);
}

// Two switches stand for three states of flowtype: empty for private, PUBLISHED, and SHARED when
// the flow is public as well. Make Public needs a published flow, so it is disabled while the flow
// is private, and switching Publish off clears both.
void TestAfFlowDesign::publicationSwitches()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    QX_Switch *publish = page->publishSwitch();
    QX_Switch *shared = page->publicSwitch();
    QVERIFY(publish && shared);
    QVERIFY(!publish->isChecked());
    QVERIFY(!shared->isEnabled()); // private: Make Public is disabled
    // Cleared so that the check further down can show that no switch sent an update by itself.
    client->standin().clearLog();
    publish->click();
    QCOMPARE(page->flowtype(), QStringLiteral("PUBLISHED"));
    QVERIFY(page->changed());
    QVERIFY(shared->isEnabled() && !shared->isChecked());
    shared->click();
    QCOMPARE(page->flowtype(), QStringLiteral("SHARED"));
    QVERIFY(publish->isChecked() && shared->isChecked());
    // Publish off while public: private, and Make Public goes off
    publish->click();
    // From SHARED the type goes straight to empty and does not stop at PUBLISHED.
    QCOMPARE(page->flowtype(), QString());
    QVERIFY(!publish->isChecked() && !shared->isChecked() && !shared->isEnabled());
    QVERIFY(client->standin().requestsTo(QStringLiteral("/updateflow")).isEmpty()); // only the next save sends it
    // a published flow opens with its switch on
    nav.reset();
    AIFlowDesignHomepage *published = open(argsOf(seeded[1]));
    QVERIFY(published->publishSwitch()->isChecked() && !published->publicSwitch()->isChecked());
    // Enabled but off: the flow is published and could be made public.
    QVERIFY(published->publicSwitch()->isEnabled());
}

// A page opened with editable false can be looked at and tested but not changed. Each way to
// change it is tried in turn: the buttons are missing, a drop gives a message, and a direct call
// to setPublish() has no effect.
void TestAfFlowDesign::readOnlyPage()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[2]), false);
    // The button does not exist at all, as opposed to being disabled, so floatingButton() gives
    // null.
    QVERIFY(!page->floatingButton(QStringLiteral("save")));
    QVERIFY(page->floatingButton(QStringLiteral("debug")));
    QVERIFY(!page->publishSwitch() && !page->publicSwitch());
    QVERIFY(!page->header()->findChild<QX_Switch *>());
    page->dropEntry(entryOf(page, "API"), QPointF(700, 400));
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{"Cannot modify flow"});
    // The message merely informs; there is nothing to decide, so it offers no Cancel.
    QVERIFY(!dialogText().contains(QLatin1String("Cancel")));
    answerDialog(1);
    QCOMPARE(page->dashboard().elements.size(), 2);
    // the selected element shows no toolbar
    page->updateElementSelected(page->dashboard().elements[0]);
    settle(page);
    // The element can be selected, but a toolbar would offer changes and is therefore left out.
    QVERIFY(!viewOf(page, page->dashboard().elements[0])->toolbar());
    page->setPublish(true);
    // An accepted call would have made this PUBLISHED.
    QCOMPARE(page->flowtype(), QStringLiteral("SHARED"));
    // leaving asks nothing, even after a change
    page->setChanged();
    // The change mark was set by hand just before, so it is the read-only state that keeps the
    // question away.
    page->appBar()->backButton()->click();
    QVERIFY(TestEnv::waitUntil([&] { return popped->size() == 1; }));
    QCOMPARE(popped->at(0)[1].toBool(), true);
}

// Follows links from the refusal to the unlinking. onNewConnection() decides whether a link is
// allowed and prepares its mapping; the canvas adds the link itself when the answer is true. As
// the test calls the page directly, it has to do the canvas's part with addNextById().
void TestAfFlowDesign::linksOnThePage()
{
    AIFlowDesignHomepage *page = open(newFlow(QStringLiteral("Links")));
    Dashboard &d = page->dashboard();
    page->dropEntry(entryOf(page, "LLM"), QPointF(900, 400));
    const ElementPtr input = d.elements[0];
    const ElementPtr output = d.elements[1];
    const ElementPtr llm = d.elements[2];
    // Gives the input one parameter named q. In such a record the key other than description and
    // datatype is the parameter's name, and its value is the parameter's value. Without a record
    // the input would have no output key and there would be nothing to map.
    input->data["properties"]["Parameter"]["value"] =
        Json::array({Json{{"q", ""}, {"description", ""}, {"datatype", "string"}}});
    // a refused link shows its message and changes nothing
    QVERIFY(!page->onNewConnection(llm, input));
    QCOMPARE(openMessageTexts(), QStringList{"Target component does not accept input from source component"});
    answerDialog(1);
    // A refused link must not leave an entry in the mapping list, or the entries would no longer
    // line up with the links.
    QCOMPARE(llm->data["OutputMapValue"], Json::array());
    // an accepted link opens the mapping dialog at once; CANCEL keeps the link with an empty mapping
    QVERIFY(page->onNewConnection(input, llm));
    d.addNextById(*input, llm->id, nullptr); // what the canvas does on true
    QVERIFY(waitDialog());
    QVERIFY(dialogText().contains(QLatin1String("Link Mapping Edit")));
    // One choice for each output key of the source, and the input has just q.
    QVERIFY(topDialog()->findChildren<QComboBox *>(QStringLiteral("linkEditChoice")).size() == 1);
    topDialog()->findChild<QPushButton *>(QStringLiteral("linkEditCancel"))->click();
    // Gives the cancelled dialog time to complete before the data is checked.
    QTest::qWait(20);
    // One empty object for the one link. The list keeps an entry even for an unmapped link,
    // because entries belong to links by their position.
    QCOMPARE(input->data["OutputMapValue"], Json::array({Json::object()}));
    // the same link again: refused without a word
    QVERIFY(!page->onNewConnection(input, llm));
    // A link that exists already is simply ignored: no message and no second entry.
    QVERIFY(openMessageTexts().isEmpty());
    // the mapping button edits the one link; a choice stored with OK marks the flow as changed
    page->updateElementSelected(input);
    // The toolbar with the mapping button exists only on the selected element, so the view has to
    // be brought up to date before the button is looked up.
    settle(page);
    viewOf(page, input)->toolButton(QStringLiteral("elementMapping"))->click();
    QVERIFY(waitDialog());
    QComboBox *choice = topDialog()->findChild<QComboBox *>(QStringLiteral("linkEditChoice"));
    QCOMPARE(choice->property("name").toString(), QStringLiteral("q")); // the keys of the input's records
    QCOMPARE(choice->count(), 2);                                       // "prompt", "history"
    choice->setCurrentIndex(1);
    // QComboBox sends activated() when a user chooses and not when the index is set from code, so
    // the test sends it after setting the index.
    emit choice->activated(1);
    topDialog()->findChild<QPushButton *>(QStringLiteral("linkEditOk"))->click();
    // The stored mapping reads from the source's key to the target's parameter: q feeds history,
    // the second entry of the choice.
    QVERIFY(TestEnv::waitUntil([&] { return input->data["OutputMapValue"][0] == Json{{"q", "history"}}; }));
    // the LLM's single output may still feed the output
    QVERIFY(page->onNewConnection(llm, output));
    d.addNextById(*llm, output->id, nullptr);
    QVERIFY(waitDialog());
    // Closing the mapping dialog unanswered leaves the link in place, as the check of the model's
    // links at the end shows.
    dismissDialogs();
    // the output component has no outputs: its toolbar has no mapping button; unlinking the input empties its list
    page->updateElementSelected(input);
    settle(page);
    viewOf(page, input)->toolButton(QStringLiteral("elementUnlink"))->click();
    QVERIFY(waitDialog());
    answerDialog(1);
    // Unlinking removes the outgoing links of the element and their mappings together. Links
    // between other elements stay, here the one from the model to the output.
    QVERIFY(input->next.isEmpty());
    QCOMPARE(input->data["OutputMapValue"], Json::array());
    QCOMPARE(llm->next.size(), 1);
    QCOMPARE(output->prev.size(), 1);
}

// The mapping list of a source runs parallel to its list of links. When a target is deleted, the
// entry at the same position has to go too; removing the link alone would attach each following
// mapping to the wrong target.
void TestAfFlowDesign::deletingAMiddleTargetKeepsTheOtherMappings()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    const ElementPtr input = d.elements[0];
    page->dropEntry(entryOf(page, "API"), QPointF(900, 700));
    const ElementPtr api = d.elements.last();
    QVERIFY(page->onNewConnection(input, api)); // the input may feed many
    d.addNextById(*input, api->id, nullptr);
    dismissDialogs();
    // Written straight into the data in place of the dismissed dialog. The index 2 belongs to the
    // link added just before, the third of the input.
    input->data["OutputMapValue"][2] = Json{{"text", "Parameter"}};
    QCOMPARE(input->next.size(), 3); // knowledge base, model, API
    const ElementPtr kb = d.elements[2];
    page->updateElementSelected(kb);
    settle(page);
    viewOf(page, kb)->toolButton(QStringLiteral("elementDelete"))->click();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{"Are you sure you want to delete the selected component?"});
    answerDialog(1);
    QCOMPARE(d.elements.size(), 4);
    QCOMPARE(input->next.size(), 2);
    // The knowledge base was the first link, so the entry at 0 went with it. The mappings of the
    // model and of the API moved from positions 1 and 2 to 0 and 1, in step with their links.
    QCOMPARE(input->data["OutputMapValue"], (Json{Json{{"text", "prompt"}}, Json{{"text", "Parameter"}}}));
    // After a deletion the first element becomes the selected one and gets the border that goes
    // with it.
    QCOMPARE(page->selectedIndex(), 0);
    QCOMPARE(d.elements[0]->borderThickness, 2.0);
    // deleting needs the confirmation: Cancel keeps the element
    page->updateElementSelected(api);
    settle(page);
    viewOf(page, api)->toolButton(QStringLiteral("elementDelete"))->click();
    QVERIFY(waitDialog());
    answerDialog(0);
    QCOMPARE(d.elements.size(), 4);
}

// Covers what editMapping() does for the different numbers of links and keys: with several links
// it first asks which one, with none it explains why nothing can be edited, and a source without
// output keys has nothing to map.
void TestAfFlowDesign::mappingChoiceWithSeveralLinks()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    const ElementPtr input = page->dashboard().elements[0];
    page->editMapping(input);
    QVERIFY(waitDialog());
    QStringList offered;
    for (QPushButton *b : topDialog()->findChildren<QPushButton *>(QStringLiteral("option")))
        offered << b->text();
    // One option for each outgoing link, in the order of the links and written with the titles of
    // both ends.
    QCOMPARE(offered, (QStringList{"流程输入 ----> 知识库检索", "流程输入 ----> 大语言模型"}));
    topDialog()->findChildren<QPushButton *>(QStringLiteral("option"))[1]->click();
    // The first dialog closes before the second one opens, so for a moment there may be no dialog;
    // the condition therefore checks for one before it reads the text.
    QVERIFY(
        TestEnv::waitUntil([] { return topDialog() && dialogText().contains(QLatin1String("Link Mapping Edit")); }));
    QComboBox *choice = topDialog()->findChild<QComboBox *>(QStringLiteral("linkEditChoice"));
    QCOMPARE(choice->currentText(), QStringLiteral("prompt")); // preset from the stored mapping
    dismissDialogs();
    // an element without links cannot edit a mapping
    page->dropEntry(entryOf(page, "API"), QPointF(900, 700));
    page->editMapping(page->dashboard().elements.last());
    QCOMPARE(openMessageTexts(), QStringList{"The component is not linked to other components and cannot edit the "
                                             "parameter mapping table"});
    answerDialog(1);
    // a link from a component without output keys accepts, then says there is nothing to map
    const ElementPtr api = page->dashboard().elements.last();
    page->dropEntry(entryOf(page, "CONDITION"), QPointF(900, 300));
    const ElementPtr condition = page->dashboard().elements.last();
    QVERIFY(page->onNewConnection(condition, api));
    QCOMPARE(openMessageTexts(), QStringList{"No editable parameter mapping"});
    // The canvas's part was not played here, yet the entry is there: onNewConnection() itself adds
    // the empty mapping when it accepts a link.
    QCOMPARE(condition->data["OutputMapValue"], Json::array({Json::object()}));
}

// The fixed input and output have no delete button, and the output has no mapping button since
// nothing goes out of it. The expected widths belong to the number of buttons: 70 for two, 100 for
// three and 125 for four. The indices are positions in the first seeded flow.
void TestAfFlowDesign::toolbarRules_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("width");
    QTest::newRow("input") << 0 << QStringList{"elementUnlink", "elementResize", "elementMapping"} << 100;
    QTest::newRow("output") << 1 << QStringList{"elementUnlink", "elementResize"} << 70;
    QTest::newRow("model") << 3 << QStringList{"elementDelete", "elementUnlink", "elementResize", "elementMapping"}
                           << 125;
}

// Checks the toolbar of one selected element, then that no other element has one, and last that it
// disappears while the element is being resized.
void TestAfFlowDesign::toolbarRules()
{
    QFETCH(int, index);
    QFETCH(QStringList, buttons);
    QFETCH(int, width);
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    const ElementPtr e = d.elements[index];
    page->updateElementSelected(e);
    settle(page);
    FlowElementView *view = viewOf(page, e);
    QVERIFY(view->toolbar());
    // The names are collected in the order of the children and compared as a list, so the order of
    // the buttons is fixed along with their presence.
    QStringList shown;
    for (QToolButton *b : view->toolbar()->findChildren<QToolButton *>())
        shown << b->objectName();
    QCOMPARE(shown, buttons);
    QCOMPARE(view->toolbar()->width(), width);
    QCOMPARE(view->toolbar()->height(), 40);
    // the others have none
    for (const ElementPtr &other : d.elements)
        if (other != e)
            QVERIFY(!viewOf(page, other)->toolbar());
    // nor has the selected element while it is being resized
    view->toolButton(QStringLiteral("elementResize"))->click();
    QVERIFY(e->resizable);
    // The view has to be rebuilt here, since the old view pointer belongs to the state before the
    // resize mode; the last check therefore looks the view up again.
    settle(page);
    QVERIFY(!viewOf(page, e)->toolbar());
}

// How a parameter's fields choose its editor, and the height of its box. A maximum makes a number
// a spinner, while without one it gets a plain line; a dict makes a choice; a maxLength makes a
// long text, 80 high at 1024 and 200 high at 2048. A key-value list is 30 high plus 20 for each
// record, so two records give 70. Heights grow with the zoom: 40 becomes 80 and 30 becomes 60 at
// zoom 2.
void TestAfFlowDesign::editors_data()
{
    using E = FlowElementView::Editor;
    QTest::addColumn<Json>("parameter");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("editor");
    QTest::addColumn<int>("height");
    QTest::newRow("number with maximum")
        << Json{{"title", "t"}, {"type", "number"}, {"value", 0.5}, {"minimum", 0}, {"maximum", 1}} << 1.0
        << int(E::Spinner) << 40;
    QTest::newRow("integer with maximum")
        << Json{{"title", "t"}, {"type", "integer"}, {"value", 3}, {"minimum", 1}, {"maximum", 9}} << 1.0
        << int(E::Spinner) << 40;
    QTest::newRow("number without maximum")
        << Json{{"title", "t"}, {"type", "number"}, {"value", 7}} << 1.0 << int(E::Line) << 40;
    QTest::newRow("choice") << Json{{"title", "t"}, {"type", "string"}, {"dict", {"a", "b"}}, {"value", "b"}} << 1.0
                            << int(E::Choice) << 40;
    QTest::newRow("long text") << Json{{"title", "t"}, {"type", "string"}, {"maxLength", 2048}} << 1.0
                               << int(E::LongText) << 200;
    QTest::newRow("short text") << Json{{"title", "t"}, {"type", "string"}, {"maxLength", 1024}, {"value", "x"}} << 1.0
                                << int(E::LongText) << 80;
    QTest::newRow("object without value") << Json{{"title", "t"}, {"type", "object"}} << 1.0 << int(E::KeyValue) << 30;
    QTest::newRow("object with two records")
        << Json{{"title", "t"},
                {"type", "object"},
                {"value", Json::array({Json{{"a", "1"}, {"description", ""}, {"datatype", "string"}},
                                       Json{{"b", "2"}, {"description", ""}, {"datatype", "string"}}})}}
        << 1.0 << int(E::KeyValue) << 70;
    QTest::newRow("line at zoom 2") << Json{{"title", "t"}, {"type", "string"}, {"value", "v"}} << 2.0 << int(E::Line)
                                    << 80;
    QTest::newRow("object at zoom 2") << Json{{"title", "t"}, {"type", "object"}} << 2.0 << int(E::KeyValue) << 60;
}

// An element made narrower than its editors: the title is cut with "…" and the key-value rows' edit and delete
// buttons stay inside the element, where a tap reaches them.
void TestAfFlowDesign::narrowElementElidesItsTitleAndKeepsTheButtons()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    // Two records, because each row brings an edit and a delete button; the count of four at the
    // end rests on this.
    const Json records = Json::array({Json{{"a", "1"}, {"description", ""}, {"datatype", "string"}},
                                      Json{{"b", "2"}, {"description", ""}, {"datatype", "string"}}});
    const ElementPtr e = addWithParameter(page, Json{{"title", "t"}, {"type", "object"}, {"value", records}});
    e->data["title"] = "A title far longer than the element is wide";
    // The title was changed directly in the data, which the view does not notice by itself.
    page->chart()->refreshElement(*e);
    settle(page);
    // where an element of the flow stands, on the canvas (a view off the canvas is hidden, not laid out)
    e->changePosition(page->dashboard().elements[0]->position);
    // 90 is far below the usual width of 250, so neither the title nor the rows fit at their full
    // width.
    e->changeSize(QSizeF(90, 350));
    settle(page);
    FlowElementView *view = viewOf(page, e);
    QVERIFY(view->isVisible());
    auto *scroll = view->findChild<QScrollArea *>(QStringLiteral("elementScroll"));
    QVERIFY(scroll);
    // Measured against the viewport and not the view: whatever lies beyond the viewport is clipped
    // by the scroll area and out of reach of a click.
    const QRect visible = scroll->viewport()->rect();
    auto *title = view->findChild<QLabel *>(QStringLiteral("elementTitle"));
    QVERIFY(title);
    QVERIFY2(title->text().endsWith(QChar(0x2026)), qPrintable(title->text()));
    // The label itself also has to end inside the viewport; an ellipsis that is cut off would not
    // help.
    QVERIFY(title->mapTo(scroll->viewport(), QPoint(title->width(), 0)).x() <= visible.width());
    const QStringList names{QStringLiteral("keyValueEdit"), QStringLiteral("keyValueDelete")};
    int buttons = 0;
    for (QX_IconButton *b : view->findChildren<QX_IconButton *>()) {
        if (!names.contains(b->objectName()))
            continue;
        ++buttons;
        const QRect r(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
        QVERIFY2(visible.contains(r), qPrintable(QStringLiteral("%1 at %2..%3 in %4")
                                                     .arg(b->objectName())
                                                     .arg(r.left())
                                                     .arg(r.right())
                                                     .arg(visible.width())));
        QVERIFY(b->width() > 0);
    }
    // Shows that the loop really met the buttons of both rows; with none found, its checks would
    // pass without having looked at anything.
    QCOMPARE(buttons, 4);
    // a theme switch builds the views anew: the picture is of the page
    Screenshots::saveLightDark(page, QStringLiteral("af_flow_element_narrow"));
}

// At its narrowest (40 to 60) an element's parameter titles are cut with "…" where they do not fit, never in the
// middle of a character, and its title keeps its first character before its "…" (the header's gaps give way first);
// as wide as usual, the titles stay whole and the header keeps its gaps.
void TestAfFlowDesign::narrowestElementCutsItsLabelsWithAnEllipsis()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    const ElementPtr e = addWithParameter(page, Json{{"title", "最大长度"}, {"type", "number"}, {"value", 2048}});
    e->data["title"] = "大语言模型";
    // Both titles are in place before the element is narrowed, so that each width below cuts the
    // same texts.
    page->chart()->refreshElement(*e);
    e->changePosition(page->dashboard().elements[0]->position);
    settle(page);
    // The same element goes through the widths one after the other, and 250 comes last on purpose:
    // after the narrow sizes, the titles have to grow back to their full text.
    for (const int width : {60, 50, 40, 250}) {
        e->changeSize(QSizeF(width, 350));
        settle(page);
        FlowElementView *view = viewOf(page, e);
        QVERIFY(view->isVisible());
        auto *label = view->findChild<QLabel *>(QStringLiteral("parameterTitle"));
        QVERIFY(label);
        const QString shown = label->text();
        const int room = label->contentsRect().width();
        // The text the label holds must fit into the label's own room, otherwise it would be cut
        // in the middle of a character.
        QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(shown) <= room,
                 qPrintable(QStringLiteral("\"%1\" in %2 px at width %3").arg(shown).arg(room).arg(width)));
        if (width == 250)
            QCOMPARE(shown, QStringLiteral("最大长度"));
        else
            QVERIFY2(shown.endsWith(QChar(0x2026)) || shown.isEmpty(), qPrintable(shown));
        auto *title = view->findChild<QX_ElidedLabel *>(QStringLiteral("elementTitle"));
        QVERIFY(title);
        const QString titleShown = title->text();
        // Unlike a parameter title, which may vanish when there is no room, the element's title
        // must not be empty at any of the widths.
        QVERIFY2(!titleShown.isEmpty() &&
                     QFontMetrics(title->font()).horizontalAdvance(titleShown) <= title->contentsRect().width(),
                 qPrintable(QStringLiteral("title \"%1\" in %2 px at width %3")
                                .arg(titleShown)
                                .arg(title->contentsRect().width())
                                .arg(width)));
        if (width == 250)
            QCOMPARE(title->x(), 30); // the gaps of 20 and 10 before the names
        // where the header can make room for the title's first character and its "…" (its gaps gave way), both show
        const int least = QFontMetrics(title->font()).horizontalAdvance(title->fullText().left(1) + QChar(0x2026));
        // The first character and the ellipsis can be demanded only where the header is wide
        // enough for the two together; below that width the test is content with a title that is
        // not empty and fits.
        if (width != 250 && title->parentWidget()->width() >= least)
            QVERIFY2(titleShown == title->fullText().left(1) + QChar(0x2026),
                     qPrintable(QStringLiteral("title \"%1\" at width %2").arg(titleShown).arg(width)));
    }
}

void TestAfFlowDesign::narrowElementKeepsEveryEditorReadable_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("150") << 150;
    QTest::newRow("130") << 130;
    QTest::newRow("250, as wide as usual") << 250;
}

// An element narrowed below the editors' own widths: the spinner still shows its digits, every button of the toolbar
// (the mapping button last) stays inside the element, "Add Key-Value Pair" shows its start (with "…" when cut, never
// cut at both ends), a one-line field shows the start of a long value, and the thin scroll bar leaves the width to
// the editors.
void TestAfFlowDesign::narrowElementKeepsEveryEditorReadable()
{
    QFETCH(int, width);
    AppLocalizations::activate(QStringLiteral("en"));
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    // 43 characters, so that it does not fit into the narrow fields and the test can tell the
    // start of the text from its end.
    const QString callId = QStringLiteral("flow-call-0123456789abcdef-0123456789abcdef");
    Json properties = Json::object();
    // The prefixes a_, b_ and c_ keep the editors in this order even where the object sorts its
    // keys.
    properties["a_spin"] = Json{{"title", "温度"}, {"type", "number"}, {"minimum", 0}, {"maximum", 2}, {"value", 0.75}};
    properties["b_records"] = Json{{"title", "参数"}, {"type", "object"}};
    properties["c_line"] = Json{{"title", "callid"}, {"type", "string"}, {"value", callId.toStdString()}};
    const ElementPtr e = addWithParameters(page, properties, "API", {250, 300});
    e->changePosition(page->dashboard().elements[0]->position);
    page->updateElementSelected(e);
    settle(page);
    // Narrowed only after it was drawn at 250, so the test covers the way an existing element is
    // made smaller and not just one that starts out narrow.
    e->changeSize(QSizeF(width, 300));
    settle(page);
    FlowElementView *view = viewOf(page, e);
    QVERIFY(view && view->isVisible());
    auto *scroll = view->findChild<QScrollArea *>(QStringLiteral("elementScroll"));
    QVERIFY(scroll);
    const QRect visible = scroll->viewport()->rect();
    // The rectangle of a widget in the viewport's coordinates, so that it can be compared with the
    // part of the element that is visible.
    const auto inView = [&](QWidget *w) { return QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()); };

    // the spinner's digits, whole and inside the element
    auto *spin = editorIn<SpinEdit>(view, "a_spin");
    QVERIFY(spin);
    QLineEdit *field = spin->field();
    const QRect fieldRect = inView(field);
    QVERIFY2(
        fieldRect.left() >= 0 && fieldRect.right() <= visible.right(),
        qPrintable(
            QStringLiteral("field %1..%2 in %3").arg(fieldRect.left()).arg(fieldRect.right()).arg(visible.width())));
    // Reads the texts the widget actually paints, with their positions. field->text() would give
    // the whole number even when part of it is out of sight.
    const QList<PaintedText::Run> digits = PaintedText::runs(field);
    QVERIFY(!digits.isEmpty());
    QCOMPARE(digits.first().text, QStringLiteral("0.75"));
    QVERIFY(digits.first().at.x() >= 0);
    QVERIFY(digits.first().at.x() + field->fontMetrics().horizontalAdvance(QStringLiteral("0.75")) <= field->width());

    // the toolbar's four buttons inside the element
    QVERIFY(view->toolbar());
    const QList<QToolButton *> tools = view->toolbar()->findChildren<QToolButton *>();
    // An API element can be deleted and has outputs, so it shows the full set, as the model does
    // in toolbarRules().
    QCOMPARE(tools.size(), 4);
    for (QToolButton *b : tools) {
        const QRect r(b->mapTo(view, QPoint(0, 0)), b->size());
        // The lower limit of 8 px keeps the check from passing with buttons squeezed to nothing,
        // which would lie inside the view as well.
        QVERIFY2(view->rect().contains(r) && b->width() >= 8, qPrintable(QStringLiteral("%1 at %2..%3 in %4")
                                                                             .arg(b->objectName())
                                                                             .arg(r.left())
                                                                             .arg(r.right())
                                                                             .arg(view->width())));
    }
    // 125 is the width of the four-button toolbar in toolbarRules_data(). Below that width the
    // toolbar may shrink with the element.
    if (width >= 125)
        QCOMPARE(view->toolbar()->width(), 125); // the full toolbar where there is room

    // the add button shows the start of its text
    auto *add = view->findChild<QPushButton *>(QStringLiteral("keyValueAdd"));
    QVERIFY(add);
    // The button keeps its whole text; only the painted text is shortened, so the two are compared
    // with each other.
    const QString label = add->text();
    QCOMPARE(label, QStringLiteral("Add Key-Value Pair"));
    const QList<PaintedText::Run> addRuns = PaintedText::runs(add);
    QVERIFY(!addRuns.isEmpty());
    const QString shown = addRuns.first().text;
    // A cut text has to be a true beginning: "Add Key…" without its last character is "Add Key",
    // with which the label starts. A text cut at both ends would fail this.
    QVERIFY2(shown == label || (shown.endsWith(QChar(0x2026)) && label.startsWith(shown.chopped(1))),
             qPrintable(shown));
    QVERIFY(addRuns.first().at.x() >= 0);
    QVERIFY(addRuns.first().at.x() + add->fontMetrics().horizontalAdvance(shown) <= add->width());

    // the call id from its start
    auto *line = editorIn<QLineEdit>(view, "c_line");
    QVERIFY(line);
    const QList<PaintedText::Run> lineRuns = PaintedText::runs(line);
    QVERIFY(!lineRuns.isEmpty());
    QVERIFY2(lineRuns.first().text.startsWith(QStringLiteral("flow-call")), qPrintable(lineRuns.first().text));
    // The text begins within the first 8 px of the field. A negative position would mean that the
    // field is scrolled towards the end of the value.
    QVERIFY2(lineRuns.first().at.x() >= 0 && lineRuns.first().at.x() < 8,
             qPrintable(QString::number(lineRuns.first().at.x())));

    // the content is taller than the element: the bar shows, thin
    QScrollBar *bar = scroll->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY2(bar->width() <= 8, qPrintable(QString::number(bar->width())));

    // The function passed along settles the page after the look has changed, because the views are
    // then built anew.
    Screenshots::saveLightDark(page, QStringLiteral("af_flow_element_%1").arg(width), [page]() { settle(page); });
    // The picture of the whole page in a small window does not depend on the row, so one row takes
    // it.
    if (width == 150) {
        nav->resize(768, 800);
        settle(page);
        Screenshots::saveLightDark(nav.get(), QStringLiteral("af_flow_design_768"), [page]() { settle(page); });
    }
}

void TestAfFlowDesign::dropDownArrowFollowsTheZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("0.33") << 0.33;
    QTest::newRow("0.5") << 0.5;
    QTest::newRow("1") << 1.0;
    QTest::newRow("2") << 2.0;
}

// The choice editor's drop-down area is 20·z wide and its arrow no taller than the text beside it, at small zooms
// too (a fixed 12-px arrow stood three times the text's height at 0.33).
void TestAfFlowDesign::dropDownArrowFollowsTheZoom()
{
    QFETCH(double, zoom);
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    const ElementPtr e = addWithParameter(
        page, Json{{"title", "模型"}, {"type", "string"}, {"dict", {"qwen72b", "glm4"}}, {"value", "glm4"}});
    e->changePosition(page->dashboard().elements[0]->position);
    // Zooming about the element's own corner leaves that corner where it is, so the element stays
    // on the canvas at each of the zooms.
    page->dashboard().setZoomFactor(zoom, e->position);
    settle(page);
    FlowElementView *view = viewOf(page, e);
    QVERIFY(view && view->isVisible());
    auto *combo = editorIn<QComboBox>(view, "p");
    QVERIFY(combo && combo->isVisible());
    // Asks the widget's own style for the rectangle of the drop-down area, with the options the
    // widget would hand over when it paints itself.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.subControls = QStyle::SC_All;
    const QRect area = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    // At zoom 0.33 this allows qRound(6.6) + 1 = 8 px and at zoom 2 it allows 41; the additional
    // pixel covers rounding in the style.
    QVERIFY2(area.width() <= qRound(20 * zoom) + 1, qPrintable(QStringLiteral("%1 wide").arg(area.width())));
    // the drawn arrow: the rows of the area with pixels that stand out from the area's ground
    const QImage picture = combo->grab().toImage().scaled(combo->size());
    // The picture was scaled to the widget's size first, so its pixels match the style's rectangle
    // on a screen with a higher pixel ratio too. The upper right corner of the area is taken as
    // the ground, which the arrow does not reach.
    const QColor ground = picture.pixelColor(area.right(), area.top());
    int top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = picture.pixelColor(x, y);
            // The differences of the three channels are added up, so that an arrow in any colour
            // counts; the limit of 90 leaves out faint edge pixels and slight changes of the
            // ground.
            if (qAbs(p.red() - ground.red()) + qAbs(p.green() - ground.green()) + qAbs(p.blue() - ground.blue()) > 90) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
    QVERIFY(top >= 0); // an arrow is drawn
    // Both rows count, so an arrow in a single row is 1 high.
    const int arrowHeight = bottom - top + 1;
    QVERIFY2(arrowHeight <= combo->fontMetrics().height() + 1,
             qPrintable(QStringLiteral("arrow %1 high, text %2").arg(arrowHeight).arg(combo->fontMetrics().height())));
    // One row is below 0.5, so the picture is taken once, at 0.33, the zoom in its name.
    if (zoom < 0.5)
        Screenshots::saveLightDark(page, QStringLiteral("af_flow_choice_zoom_0.33"), [page]() { settle(page); });
}

// For one parameter, checks which editor it gets and how high the box is, then works the editor as
// a user would and looks for the new value in the element's data.
void TestAfFlowDesign::editors()
{
    QFETCH(Json, parameter);
    QFETCH(double, zoom);
    QFETCH(int, editor);
    QFETCH(int, height);
    using E = FlowElementView::Editor;
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    page->dashboard().setZoomFactor(zoom);
    const ElementPtr e = addWithParameter(page, parameter);
    settle(page);
    QCOMPARE(int(FlowElementView::editorFor(parameter)), editor);
    FlowElementView *view = viewOf(page, e);
    QWidget *box = view->editorBox(QStringLiteral("p"));
    QVERIFY(box);
    QCOMPARE(box->height(), height);
    // A reference into the element's live data, so it shows what the editor writes without being
    // read again.
    Json &p = e->data["properties"]["p"];
    switch (E(editor)) {
    case E::Spinner: {
        auto *spin = box->findChild<SpinEdit *>();
        QVERIFY(spin);
        const bool integer = parameter["type"] == "integer";
        QCOMPARE(spin->decimals, integer ? 0 : 2);
        // One step up: the integer goes from 3 to 4, the number with its two decimals from 0.50 to
        // 0.51.
        spin->rightButton()->click();
        if (integer)
            QCOMPARE(p["value"], Json(4));
        else
            QVERIFY(qFuzzyCompare(p["value"].get<double>(), 0.51));
        break;
    }
    case E::Choice: {
        auto *combo = box->findChild<QComboBox *>();
        QCOMPARE(combo->currentText(), QStringLiteral("b"));
        // Choosing the first entry replaces the stored b by a. The signal is sent by hand because
        // setting the index from code would not send it.
        emit combo->activated(0);
        QCOMPARE(p["value"], "a");
        break;
    }
    case E::LongText: {
        auto *text = box->findChild<QPlainTextEdit *>();
        QCOMPARE(text->toPlainText(), FlowComponent::parameterText(parameter));
        // Typing in the small field is stored at once; no confirmation is needed, unlike in the
        // large text editor opened by a double click.
        text->setPlainText(QStringLiteral("new text"));
        QCOMPARE(p["value"], "new text");
        QVERIFY(page->changed());
        break;
    }
    case E::KeyValue: {
        auto *list = box->findChild<keyValueList *>();
        QVERIFY(list);
        QCOMPARE(list->scale(), zoom);
        // Building the list for an object without a value writes an empty object into the data, so
        // the value exists afterwards even though the user did nothing.
        if (!parameter.contains("value"))
            QCOMPARE(p["value"], Json::object());
        QCOMPARE(list->controller()->value.size(), parameter.contains("value") ? size_t(2) : size_t(0));
        break;
    }
    case E::Line: {
        auto *line = box->findChild<QLineEdit *>();
        // The font follows the zoom: 12 px at zoom 1 and 24 px at zoom 2.
        QCOMPARE(line->font().pixelSize(), qRound(12 * zoom));
        const Json *given = jFind(parameter, "value");
        const QString shown = given ? parameterValueText(*given) : QString();
        QCOMPARE(line->text(), shown);
        // Puts the cursor at the end so that the 9 is added behind the text: v becomes v9, and the
        // 7 becomes 79. The line editor stores the result as text, also for the number parameter.
        line->end(false);
        QTest::keyClicks(line, QStringLiteral("9"));
        QCOMPARE(p["value"], (shown + QStringLiteral("9")).toStdString());
        QVERIFY(page->changed());
        break;
    }
    }
}

// The choice editor in the dark look: no light frame of the platform style around the drop-down on its field box, an
// arrow that stands out on the box, and the open list in the box's colours.
void TestAfFlowDesign::choiceEditorReadsInDark()
{
    Screenshots::setTheme(true);
    // A guard and not a last statement, because a failing check leaves the test early and the dark
    // look would then carry over into the tests that follow.
    const auto back = qScopeGuard([] { Screenshots::setTheme(false); });
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    const ElementPtr e = addWithParameter(
        page, Json{{"title", "模型"}, {"type", "string"}, {"dict", {"qwen72b", "glm4"}}, {"value", "glm4"}});
    settle(page);
    FlowElementView *view = viewOf(page, e);
    auto *combo = editorIn<QComboBox>(view, "p");
    QVERIFY(combo && combo->isVisible());
    // Gives the page time to paint itself before its pixels are read.
    QTest::qWait(50);
    const qx_theme_color &c = qx_theme::theme();
    // The limit for a light pixel is taken from the theme's own border colour, plus 24 grey
    // levels, so that the regular border of the box is not taken for a light frame of the platform
    // style.
    const DropDownLook look = readDropDown(combo, qGray(c.borderColor.rgb()) + 24, view);
    // Saved before the checks, so the picture is there to look at when one of them fails. It shows
    // the box with 40 px around it.
    look.shot.copy(look.box.adjusted(-40, -40, 40, 40)).save(Screenshots::dir() + "/af_choice_editor_box_dark.png");
    QVERIFY2(look.lightEdge == 0,
             qPrintable(QStringLiteral("%1 light, the lightest %2").arg(look.lightEdge).arg(look.lightest)));
    QVERIFY2(look.arrow >= 6, qPrintable(QString::number(look.arrow)));
    // An empty text means that the open list is as it should be; otherwise it tells what was
    // wrong.
    const QString list = openListInDark(combo, QStringLiteral("af_choice_editor_list_dark.png"));
    QVERIFY2(list.isEmpty(), qPrintable(list));
}

void TestAfFlowDesign::narrowestElementsKeepNumbersAndChoicesReadable_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("114") << 114;
    for (const int width : {110, 105, 100, 95, 90, 85, 80})
        QTest::addRow("%d", width) << width;
    QTest::newRow("75") << 75;
    QTest::newRow("70") << 70;
    QTest::newRow("60") << 60;
    QTest::newRow("50") << 50;
    QTest::newRow("40, the smallest") << 40;
}

// Down to the smallest element, the spinners follow one rule for their arrows (two spinners of one element keep or
// drop them together, whatever their numbers), their digits keep their size and show from the first (the field is
// cut, never the font) and end in "…" where the field is cut, so that a cut number never reads as another; a choice
// shows the start of its text, at least its first character, ending in "…" where it is cut.
void TestAfFlowDesign::narrowestElementsKeepNumbersAndChoicesReadable()
{
    QFETCH(int, width);
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    Json properties = Json::object();
    // The value 0.3 is shown with two decimals, which is why the loop below expects 0.30.
    properties["a_number"] =
        Json{{"title", "温度"}, {"type", "number"}, {"minimum", 0}, {"maximum", 2}, {"value", 0.3}};
    properties["b_integer"] =
        Json{{"title", "长度"}, {"type", "integer"}, {"minimum", 1}, {"maximum", 1000000}, {"value", 2048}};
    const std::string longChoice = "gpt-4o-mini-with-a-long-name";
    properties["c_choice"] =
        Json{{"title", "模型"}, {"type", "string"}, {"dict", Json::array({longChoice, "b"})}, {"value", longChoice}};
    const ElementPtr e = addWithParameters(page, properties, "API", {250, 300});
    e->changePosition(page->dashboard().elements[0]->position); // in view
    settle(page);
    // Narrowed after a first drawing at 250. At 400 it is also taller than before, which leaves
    // the three editors more room.
    e->changeSize(QSizeF(width, 400));
    settle(page);
    FlowElementView *view = viewOf(page, e);
    QVERIFY(view && view->isVisible());
    auto *scroll = view->findChild<QScrollArea *>(QStringLiteral("elementScroll"));
    QVERIFY(scroll);
    // QRect::right() is the last pixel inside the rectangle, that is left + width - 1, so the
    // limit is one less than the width.
    const int visibleRight = scroll->viewport()->width() - 1;
    const auto inView = [&](QWidget *w) { return QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size()); };

    QList<bool> arrows;
    for (const auto &[key, number] :
         QList<std::pair<const char *, QString>>{{"a_number", "0.30"}, {"b_integer", "2048"}}) {
        auto *spin = editorIn<SpinEdit>(view, key);
        QVERIFY(spin);
        // Noted for each spinner and compared after the loop. Within one spinner the left and the
        // right arrow have to agree at once.
        arrows << spin->leftButton()->isVisible();
        QCOMPARE(spin->rightButton()->isVisible(), arrows.last());
        QLineEdit *field = spin->field();
        const QRect r = inView(field);
        QVERIFY2(r.left() >= 0 && r.right() <= visibleRight,
                 qPrintable(
                     QStringLiteral("%1: field %2..%3 in %4").arg(key).arg(r.left()).arg(r.right()).arg(visibleRight)));
        // the digits at the element's font size (12 at zoom 1), from the first one on
        QVERIFY2(field->font().pixelSize() == 12,
                 qPrintable(QStringLiteral("%1: digits of %2 px").arg(key).arg(field->font().pixelSize())));
        const QList<PaintedText::Run> digits = PaintedText::runs(field);
        QVERIFY2(!digits.isEmpty(), key);
        const QString painted = digits.first().text;
        QVERIFY2(digits.first().at.x() >= 0,
                 qPrintable(QStringLiteral("%1: the number starts at %2").arg(key).arg(digits.first().at.x())));
        // the whole number where the field has the room, else its start and "…" (the first digit at the least,
        // where it fits beside the "…"): what shows is never another number
        const bool headFits =
            field->fontMetrics().horizontalAdvance(number.left(1) + QChar(0x2026)) <= field->width();
        // For 2048, a painted "20…" is accepted: it has at least two characters, ends in the
        // ellipsis, and "20" is the beginning of the number. A plain "20" is refused, because it
        // would read as another number.
        QVERIFY2(painted == number || ((painted.size() >= 2 || !headFits) && painted.endsWith(QChar(0x2026)) &&
                                       number.startsWith(painted.chopped(1))),
                 qPrintable(QStringLiteral("%1: \"%2\" for %3 in a field %4 wide")
                                .arg(QLatin1String(key), painted, number)
                                .arg(field->width())));
        const int advance = field->fontMetrics().horizontalAdvance(painted);
        QVERIFY2(digits.first().at.x() + advance <= field->width(),
                 qPrintable(QStringLiteral("%1: \"%2\" ends at %3 in a field %4 wide")
                                .arg(QLatin1String(key), painted)
                                .arg(digits.first().at.x() + advance)
                                .arg(field->width())));
        // With 6 px to spare beyond the digits there is no excuse for cutting, so here the whole
        // number is demanded.
        if (field->width() >= field->fontMetrics().horizontalAdvance(number) + 6)
            QCOMPARE(painted, number);
    }
    // The two numbers differ in length, so a rule that looked at the digits could treat the
    // spinners differently; the arrows must depend on the element's width alone.
    QVERIFY2(arrows[0] == arrows[1], "one spinner kept its arrows, the other dropped them");

    auto *combo = editorIn<QComboBox>(view, "c_choice");
    QVERIFY(combo);
    const QRect r = inView(combo);
    QVERIFY2(r.left() >= 0 && r.right() <= visibleRight,
             qPrintable(QStringLiteral("choice %1..%2 in %3").arg(r.left()).arg(r.right()).arg(visibleRight)));
    const QList<PaintedText::Run> runs = PaintedText::runs(combo);
    QVERIFY(!runs.isEmpty());
    const QString shown = runs.first().text;
    const QString whole = QString::fromStdString(longChoice);
    // at least the first character where it fits beside the "…" (the arrow gone): "…" alone would not tell which
    // choice it is
    const bool headFits =
        combo->fontMetrics().horizontalAdvance(whole.left(1) + QChar(0x2026)) <= combo->width() - 4;
    // The same rule as for the numbers: a beginning of the entry with the ellipsis, and an
    // ellipsis alone only where the first character does not fit beside it.
    QVERIFY2(shown == whole || ((shown.size() >= 2 || !headFits) && shown.endsWith(QChar(0x2026)) &&
                                whole.startsWith(shown.chopped(1))),
             qPrintable(QStringLiteral("\"%1\" in a drop-down %2 wide").arg(shown).arg(combo->width())));
    QVERIFY(runs.first().at.x() + combo->fontMetrics().horizontalAdvance(shown) <= combo->width());
}

// Narrow elements with a number and a choice, at zoom 1 and 2, in both looks and languages: the cut number with its
// "…", the choice's first character and "…", the arrows at the zoom.
void TestAfFlowDesign::narrowElementsScreenshots()
{
    // The outer loop switches the language, the inner one goes through pairs of zoom and width.
    // The width is meant at zoom 1, so 60 appears as 120 at zoom 2.
    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        AppLocalizations::activate(language);
        for (const auto &[zoom, width] : {std::pair{1.0, 50.0}, std::pair{1.0, 75.0}, std::pair{2.0, 60.0},
                                          std::pair{2.0, 130.0}}) {
            AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
            Json properties = Json::object();
            properties["b_integer"] =
                Json{{"title", "长度"}, {"type", "integer"}, {"minimum", 1}, {"maximum", 1000000}, {"value", 2048}};
            properties["c_choice"] = Json{{"title", "模型"},
                                          {"type", "string"},
                                          {"dict", Json::array({"gpt-4o-mini-with-a-long-name", "b"})},
                                          {"value", "gpt-4o-mini-with-a-long-name"}};
            const ElementPtr e = addWithParameters(page, properties, "API", {250, 300});
            e->changePosition(page->dashboard().elements[0]->position);
            settle(page);
            // Resized before the zoom is set, since a size is taken at the zoom of the moment; the
            // zoom then scales it.
            e->changeSize(QSizeF(width, 300));
            page->dashboard().setZoomFactor(zoom, e->position);
            settle(page);
            FlowElementView *view = viewOf(page, e);
            QVERIFY(view && view->isVisible());
            // The element's place in the navigator with 20 px around it, used to cut the element
            // out of the picture of the whole page.
            const QRect box = QRect(view->mapTo(nav.get(), QPoint(0, 0)), view->size()).adjusted(-20, -20, 20, 20);
            const QString name = QStringLiteral("af_flow_element_narrow_zoom%1_%2_%3")
                                     .arg(zoom)
                                     .arg(width)
                                     .arg(language);
            const auto shots = Screenshots::saveLightDark(nav.get(), name, [page]() { settle(page); });
            QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
            // the element itself, cut out of the page
            QVERIFY(shots.light.copy(box).save(Screenshots::dir() + QLatin1Char('/') + name + "_crop_light.png"));
            QVERIFY(shots.dark.copy(box).save(Screenshots::dir() + QLatin1Char('/') + name + "_crop_dark.png"));
            // Each pass gives up its page and the objects waiting for deletion, so the pages of
            // the eight passes do not pile up.
            nav.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Back to the language the other tests are written for.
    AppLocalizations::activate(QStringLiteral("en"));
}

void TestAfFlowDesign::spinnersShowTheirValueWhole()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    const ElementPtr e = addWithParameter(
        page, Json{{"title", "温度"}, {"type", "number"}, {"minimum", 0}, {"maximum", 2}, {"value", 0.75}}, "LLM");
    page->updateElementSelected(e);
    // Starts below 1, where rounding leaves the field the least room, and goes up to the largest
    // zoom. The spinner is looked up on each pass because settle() has built the view anew.
    for (double zoom : {1 / 1.44, 1.0, 1.2, 2.0}) {
        // zoomed about the element's corner: it stays on the canvas (a view off the canvas is hidden, not laid out)
        page->dashboard().setZoomFactor(zoom, e->position);
        settle(page);
        auto *spin = viewOf(page, e)->editorBox(QStringLiteral("p"))->findChild<SpinEdit *>();
        QVERIFY(spin);
        QVERIFY(spin->isVisible());
        QLineEdit *field = spin->field();
        QCOMPARE(field->text(), QStringLiteral("0.75"));
        // the field lies wholly inside the spinner, centred from top to bottom, and its text fits it
        const QRect inSpin(field->mapTo(spin, QPoint(0, 0)), field->size());
        QVERIFY2(spin->rect().contains(inSpin), qPrintable(QStringLiteral("zoom %1").arg(zoom)));
        // One pixel of difference is accepted: with an odd and an even height the two centres
        // cannot meet exactly.
        QVERIFY(qAbs(inSpin.center().y() - spin->rect().center().y()) <= 1);
        QVERIFY(field->fontMetrics().height() <= field->height());
        QVERIFY(field->fontMetrics().horizontalAdvance(field->text()) < field->width());
    }
    // Takes a picture of the page at a zoom for judging by eye; nothing is checked in it.
    const auto shot = [&](double zoom, const char *name) {
        page->dashboard().setZoomFactor(zoom);
        settle(page);
        Screenshots::saveLightDark(nav.get(), QLatin1String(name), [page]() { settle(page); });
    };
    shot(0.7, "af_flow_design_spinner_zoom_0.7");
    shot(1.0, "af_flow_design_spinner_zoom_1");
    shot(1.2, "af_flow_design_spinner_zoom_1.2");
}

// Covers zooming in and out in both looks. 1 / 1.44 is about 0.694, which the row names shorten to
// 0.69.
void TestAfFlowDesign::zoomRescalesTheViewsInPlace_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<bool>("dark");
    QTest::newRow("1 to 0.69") << 1.0 << 1 / 1.44 << false;
    QTest::newRow("0.69 to 1") << 1 / 1.44 << 1.0 << false;
    QTest::newRow("1 to 1.2") << 1.0 << 1.2 << false;
    QTest::newRow("1.2 to 0.7, dark") << 1.2 << 0.7 << true;
    QTest::newRow("0.7 to 1.2, dark") << 0.7 << 1.2 << true;
    QTest::newRow("2 to 1, dark") << 2.0 << 1.0 << true;
}

// A zoom keeps every element view and what its editors hold (typed text, selection, cursor, focus), and a view
// rescaled to a zoom looks exactly like one built at that zoom.
void TestAfFlowDesign::zoomRescalesTheViewsInPlace()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(bool, dark);
    Screenshots::setTheme(dark);
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    // One parameter for each kind of editor, spinner, choice, long text, key-value list and line,
    // so that the zoom has to rescale all of them in place.
    Json every = Json::object();
    every["spin"] = Json{{"title", "温度"}, {"type", "number"}, {"minimum", 0}, {"maximum", 2}, {"value", 0.75}};
    every["choice"] = Json{{"title", "模型"}, {"type", "string"}, {"dict", {"a", "b"}}, {"value", "b"}};
    every["long"] = Json{{"title", "提示词"}, {"type", "string"}, {"maxLength", 4000}, {"value", "总结"}};
    every["records"] = Json{{"title", "参数"},
                            {"type", "object"},
                            {"value", Json::array({Json{{"q", ""}, {"description", "问题"}, {"datatype", "string"}}})}};
    every["line"] = Json{{"title", "地址"}, {"type", "string"}, {"value", "http://a"}};
    const ElementPtr e = addWithParameters(page, every, "LLM", {260, 760});
    page->updateElementSelected(e); // with its toolbar
    // built at the first zoom, about a point that keeps the elements on the canvas
    const QPointF focus(200, 150);
    d.setZoomFactor(from, focus);
    settle(page);
    FlowElementView *view = viewOf(page, e);
    QVERIFY(view && view->isVisible() && view->toolbar());
    auto *combo = editorIn<QComboBox>(view, "choice");
    emit combo->activated(0); // a choice redraws the page: made before the views are taken
    settle(page);
    // The choice and settle() have both replaced the content, so everything is fetched again here.
    // From now on no redraw may happen until the zoom has been checked.
    view = viewOf(page, e);
    combo = editorIn<QComboBox>(view, "choice");
    auto *spin = editorIn<SpinEdit>(view, "spin");
    auto *text = editorIn<QPlainTextEdit>(view, "long");
    auto *line = editorIn<QLineEdit>(view, "line");
    auto *records = editorIn<keyValueList>(view, "records");
    QWidget *toolbar = view->toolbar();
    QVERIFY(combo && spin && text && line && records);
    // One step from 0.75 to 0.76, so that the spinner holds something the page was not opened
    // with.
    spin->rightButton()->click();
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(QStringLiteral("要点"));
    QTextCursor cursor = text->textCursor();
    // Away from the end, where the insertion left the cursor, and away from the start, where a
    // newly built editor would have it; position 1 can only come from this step.
    cursor.setPosition(1);
    text->setTextCursor(cursor);
    nav->activateWindow();
    // The focus needs an active window, which is why the navigator is activated first.
    line->setFocus();
    line->end(false);
    QTest::keyClicks(line, QStringLiteral("/b"));
    line->setSelection(2, 3);
    QWidget *focused = QApplication::focusWidget();
    // The element views and their contents are remembered separately, since either could be
    // replaced while the other stays.
    const QList<ElementWidget *> views = page->chart()->elementViews();
    QList<QWidget *> contents;
    for (const ElementPtr &x : d.elements)
        contents << page->chart()->viewOf(*x)->content();

    d.setZoomFactor(to, focus);
    // Settles without a redraw. settle() would build the views anew and so destroy what is being
    // checked.
    settleInPlace();
    // the same views, holding what they held
    QCOMPARE(page->chart()->elementViews(), views);
    for (int i = 0; i < d.elements.size(); ++i)
        QCOMPARE(page->chart()->viewOf(*d.elements[i])->content(), contents[i]);
    QCOMPARE(view->zoom(), to);
    QCOMPARE(view->toolbar(), toolbar);
    QCOMPARE(editorIn<QComboBox>(view, "choice"), combo);
    QCOMPARE(editorIn<SpinEdit>(view, "spin"), spin);
    QCOMPARE(editorIn<QPlainTextEdit>(view, "long"), text);
    QCOMPARE(editorIn<QLineEdit>(view, "line"), line);
    QCOMPARE(editorIn<keyValueList>(view, "records"), records);
    QCOMPARE(combo->currentText(), QStringLiteral("a"));
    QCOMPARE(spin->field()->text(), QStringLiteral("0.76"));
    QCOMPARE(spin->scale, to);
    QCOMPARE(records->scale(), to);
    QCOMPARE(text->toPlainText(), QStringLiteral("总结要点"));
    QCOMPARE(text->textCursor().position(), 1);
    QCOMPARE(line->text(), QStringLiteral("http://a/b"));
    QCOMPARE(line->selectedText(), QStringLiteral("tp:"));
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(e->data["properties"]["line"]["value"], "http://a/b");

    // and each looks as one built at this zoom: every part in the same place, at the same size and font size, and
    // the same picture (without the focus and the selection, which a new view has not)
    line->deselect();
    // The selection and the focus frame are part of the picture, and a newly built view has
    // neither.
    line->clearFocus();
    // Describes each visible part of a content as a line of text: class, name, place, size and
    // font size. The list is sorted, so the order in which the parts were created does not count.
    const auto parts = [](QWidget *content) {
        QStringList out;
        for (QWidget *w : content->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(content))
                continue;
            const QRect r(w->mapTo(content, QPoint(0, 0)), w->size());
            out << QStringLiteral("%1 %2 (%3,%4 %5x%6) font %7")
                       .arg(QLatin1String(w->metaObject()->className()), w->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(w->font().pixelSize());
        }
        out.sort();
        return out;
    };
    // Kept under the ids of the elements, because the widgets themselves are replaced by the
    // redraw below.
    QHash<QString, QStringList> rescaledParts;
    QHash<QString, QImage> rescaledPictures;
    for (const ElementPtr &x : d.elements) {
        QWidget *content = page->chart()->viewOf(*x)->content();
        // A view off the canvas is hidden and not laid out, so there is nothing to compare.
        if (!content->isVisible())
            continue;
        rescaledParts[x->id] = parts(content);
        rescaledPictures[x->id] = content->grab().toImage();
    }
    QVERIFY(rescaledParts.contains(e->id));
    // Makes sure that the comparison really covers several elements and does not pass because
    // nearly all of them were off the canvas.
    QVERIFY(rescaledParts.size() >= 3);
    page->chart()->redrawNow();
    settleInPlace();
    for (const ElementPtr &x : d.elements) {
        if (!rescaledParts.contains(x->id))
            continue;
        QWidget *fresh = page->chart()->viewOf(*x)->content();
        // The redraw has to have built a new content; otherwise the rescaled view would be
        // compared with itself.
        QVERIFY(!contents.contains(fresh));
        // Compared before the pictures, because a difference in this list names the part that is
        // off, while two unequal pictures do not.
        QCOMPARE(parts(fresh), rescaledParts[x->id]);
        QVERIFY2(fresh->grab().toImage() == rescaledPictures[x->id], qPrintable(FlowComponent::dataType(x->data)));
    }

    // a look by eye: the page after a zoom from the first zoom, in both looks
    QString name = QString::fromLatin1(QTest::currentDataTag()).remove(QStringLiteral(", dark"));
    // Turns the row's name into a file name: "1 to 0.69" becomes 1_to_0.69.
    name.replace(QRegularExpression(QStringLiteral("[^0-9a-z.]+")), QStringLiteral("_"));
    Screenshots::saveLightDark(nav.get(), QStringLiteral("af_flow_design_zoomed_") + name, [&] {
        // The change of the look rebuilds the views, so each picture first goes back to the
        // starting zoom and then zooms in place; it thus shows rescaled views and not new ones.
        d.setZoomFactor(from, focus);
        settle(page);
        d.setZoomFactor(to, focus);
        settleInPlace();
    });
    Screenshots::setTheme(false);
}

void TestAfFlowDesign::editsRebuildOnlyTheEditedView_data()
{
    // edited: the component type of the element whose content is built anew (its view stays), or empty
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("edited");
    QTest::newRow("long text") << QStringLiteral("long text") << QStringLiteral("LLM");
    QTest::newRow("choice") << QStringLiteral("choice") << QStringLiteral("LLM");
    QTest::newRow("key-value list") << QStringLiteral("key-value") << QStringLiteral("FLOWINPUT");
    QTest::newRow("publish switch") << QStringLiteral("publish") << QString();
    QTest::newRow("test window opened and closed") << QStringLiteral("test window") << QString();
    QTest::newRow("resize mode") << QStringLiteral("resize") << QString();
    QTest::newRow("unlink") << QStringLiteral("unlink") << QString();
    QTest::newRow("drop from the palette") << QStringLiteral("drop") << QString();
}

// An edit of one element's data builds that element's content again and nothing else; a change of the page alone
// (the publish switch, the test window) and a change of the links keep every view and content; the resize mode
// gives the resized element a view of its own kind; a drop adds one view.
void TestAfFlowDesign::editsRebuildOnlyTheEditedView()
{
    // Remembers the view and the content of each element, makes the one edit of the row, and
    // compares afterwards. Which element may have a new content comes from the column edited; an
    // empty value means none.
    QFETCH(QString, edit);
    QFETCH(QString, edited);
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    const ElementPtr llm = elementOf(page, "LLM");
    const ElementPtr input = elementOf(page, "FLOWINPUT");
    QVERIFY(llm && input);
    page->updateElementSelected(llm);
    // The last full redraw before the edit. What is remembered below stays valid unless the edit
    // itself replaces it.
    settle(page);
    QHash<QString, ElementWidget *> views;
    QHash<QString, QWidget *> contents;
    for (const ElementPtr &e : d.elements) {
        views[e->id] = page->chart()->viewOf(*e);
        contents[e->id] = views[e->id]->content();
        QVERIFY(views[e->id]->isVisible());
    }
    const qsizetype arrows = page->chart()->arrowViews().size();
    const QList<DrawArrow *> arrowViews = page->chart()->arrowViews();

    if (edit == QLatin1String("long text")) {
        editInTextEditor(editorIn<QPlainTextEdit>(viewOf(page, llm), "system"),
                         FlowComponent::parameterText(llm->data["properties"]["system"]), QStringLiteral("只列待办"));
    } else if (edit == QLatin1String("choice")) {
        // The second entry of the model list, glm4, as the check at the end shows.
        emit editorIn<QComboBox>(viewOf(page, llm), "model")->activated(1);
    } else if (edit == QLatin1String("key-value")) {
        addRecordThroughTheList(editorIn<keyValueList>(viewOf(page, input), "Parameter"), QStringLiteral("lang"));
    } else if (edit == QLatin1String("publish")) {
        page->publishSwitch()->click();
    } else if (edit == QLatin1String("test window")) {
        page->floatingButton(QStringLiteral("debug"))->click();
        // Lets the opening take its full effect first, so that both opening and closing have had
        // their chance to rebuild something.
        settleInPlace();
        page->testWindow()->closeButton()->click();
    } else if (edit == QLatin1String("resize")) {
        viewOf(page, llm)->toolButton(QStringLiteral("elementResize"))->click();
    } else if (edit == QLatin1String("unlink")) {
        viewOf(page, llm)->toolButton(QStringLiteral("elementUnlink"))->click();
        QVERIFY(waitDialog());
        answerDialog(1);
    } else if (edit == QLatin1String("drop")) {
        // dropEntry() takes a point of the window, so the point on the canvas is mapped to it.
        page->dropEntry(entryOf(page, "PROMPT"), page->chart()->mapTo(page->window(), QPoint(900, 500)));
    }
    // Runs just the work the edit has asked for. With settle() every content would be new and the
    // comparison would fail.
    settleInPlace();

    const ElementPtr changed = edited.isEmpty() ? nullptr : elementOf(page, edited.toLatin1().constData());
    for (const ElementPtr &e : d.elements) {
        ElementWidget *view = page->chart()->viewOf(*e);
        QVERIFY(view);
        // Only the element added by the drop can be unknown here; for the other edits an unknown
        // element is an error.
        if (!views.contains(e->id)) {
            QCOMPARE(edit, QStringLiteral("drop")); // the dropped element's
            continue;
        }
        // The resize mode uses another kind of view, the one with the handle, so this element gets
        // a new view and not just a new content.
        if (edit == QLatin1String("resize") && e == llm) {
            QVERIFY(view != views[e->id]);
            QVERIFY(view->resizeHandle());
            continue;
        }
        QCOMPARE(view, views[e->id]);
        if (e == changed)
            QVERIFY(view->content() != contents[e->id]);
        else
            QCOMPARE(view->content(), contents[e->id]);
    }
    QCOMPARE(page->chart()->elementViews().size(), d.elements.size());
    QCOMPARE(d.elements.size(), views.size() + (edit == QLatin1String("drop") ? 1 : 0));
    if (edit == QLatin1String("unlink")) {
        QCOMPARE(page->chart()->arrowViews().size(), arrows - 1); // its one outgoing link
        // The arrows that remain are the same objects as before, and none of them starts at the
        // model any more.
        for (DrawArrow *a : page->chart()->arrowViews())
            QVERIFY(arrowViews.contains(a) && a->source() != llm);
    } else {
        QCOMPARE(page->chart()->arrowViews(), arrowViews);
    }

    // the edited view shows the stored value
    if (edit == QLatin1String("long text")) {
        QCOMPARE(editorIn<QPlainTextEdit>(viewOf(page, llm), "system")->toPlainText(), QStringLiteral("只列待办"));
        QCOMPARE(llm->data["properties"]["system"]["value"], "只列待办");
    } else if (edit == QLatin1String("choice")) {
        QCOMPARE(editorIn<QComboBox>(viewOf(page, llm), "model")->currentText(), QStringLiteral("glm4"));
        QCOMPARE(llm->data["properties"]["model"]["value"], "glm4");
    } else if (edit == QLatin1String("key-value")) {
        auto *list = editorIn<keyValueList>(viewOf(page, input), "Parameter");
        QCOMPARE(list->findChildren<QWidget *>(QStringLiteral("keyValueRow")).size(), 2);
        QCOMPARE(list->controller()->value, input->data["properties"]["Parameter"]["value"]);
        // 30 for the empty list and 20 for each of the two records: the box has grown with the
        // added row.
        QCOMPARE(viewOf(page, input)->editorBox(QStringLiteral("Parameter"))->height(), 70); // two rows
    } else if (edit == QLatin1String("drop")) {
        QCOMPARE(FlowComponent::dataType(d.elements.last()->data), QStringLiteral("PROMPT"));
        QVERIFY(viewOf(page, d.elements.last())->toolbar()); // selected
        QVERIFY(!viewOf(page, llm)->toolbar());
    }
}

void TestAfFlowDesign::anUpdatedViewLooksFreshlyBuilt_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("dark");
    QTest::newRow("zoom 1") << 1.0 << false;
    QTest::newRow("zoom 1.2") << 1.2 << false;
    QTest::newRow("zoom 0.83, dark") << 1 / 1.2 << true;
    QTest::newRow("zoom 1.44, dark") << 1.44 << true;
}

// A view built again after edits (a choice, a long text, a key-value list) at a zoom is, pixel for pixel, the view
// that a fresh build of the whole canvas makes at that zoom, in both looks.
void TestAfFlowDesign::anUpdatedViewLooksFreshlyBuilt()
{
    // Makes three edits in place, keeps the pictures of the two edited views, and then has the
    // whole canvas built anew for the comparison.
    QFETCH(double, zoom);
    QFETCH(bool, dark);
    Screenshots::setTheme(dark);
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    d.setZoomFactor(zoom, QPointF(100, 100));
    settle(page);
    const ElementPtr llm = elementOf(page, "LLM");
    const ElementPtr input = elementOf(page, "FLOWINPUT");
    emit editorIn<QComboBox>(viewOf(page, llm), "model")->activated(1);
    settleInPlace();
    // The view is looked up again because the choice before it has replaced the model's content.
    editInTextEditor(editorIn<QPlainTextEdit>(viewOf(page, llm), "system"),
                     FlowComponent::parameterText(llm->data["properties"]["system"]), QStringLiteral("只列待办"));
    settleInPlace();
    addRecordThroughTheList(editorIn<keyValueList>(viewOf(page, input), "Parameter"), QStringLiteral("lang"));
    QHash<QString, QImage> updated;
    QHash<QString, QWidget *> contents;
    // The pictures and the widgets are kept under the elements' ids: the pictures for the
    // comparison, the widgets to prove that the fresh views are others.
    for (const ElementPtr &e : {llm, input}) {
        FlowElementView *view = viewOf(page, e);
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->zoom(), zoom);
        contents[e->id] = view;
        updated[e->id] = view->grab().toImage();
    }
    page->chart()->redrawNow();
    settleInPlace();
    for (const ElementPtr &e : {llm, input}) {
        FlowElementView *fresh = viewOf(page, e);
        // If the redraw had left the old widget in place, equal pictures would prove nothing.
        QVERIFY(fresh != contents[e->id]);
        QVERIFY2(fresh->grab().toImage() == updated[e->id], qPrintable(FlowComponent::dataType(e->data)));
    }
    Screenshots::saveLightDark(nav.get(),
                               QStringLiteral("af_flow_design_updated_views_") + QString::number(qRound(zoom * 100)),
                               [page] { settleInPlace(); });
    Screenshots::setTheme(false);
}

// A view off the canvas builds its content only when it comes onto the canvas, from the data and at the zoom of that
// moment; a built view that is off the canvas during a zoom keeps its content and takes the zoom when it comes back.
// Either way it looks as a fresh build does.
void TestAfFlowDesign::viewsOffTheCanvasCatchUpWhenTheyComeIn()
{
    // An element is placed far to the right of the canvas and changed there, then brought in;
    // after that it is sent away again while its view is already built. The first part covers the
    // late building, the second the late rescaling.
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    Dashboard &d = page->dashboard();
    Json every = Json::object();
    every["choice"] = Json{{"title", "模型"}, {"type", "string"}, {"dict", {"a", "b"}}, {"value", "a"}};
    every["records"] = Json{{"title", "参数"},
                            {"type", "object"},
                            {"value", Json::array({Json{{"q", ""}, {"description", "问题"}, {"datatype", "string"}}})}};
    every["line"] = Json{{"title", "地址"}, {"type", "string"}, {"value", "http://a"}};
    const ElementPtr e = addWithParameters(page, every, "LLM");
    e->changePosition({4000, 150});
    settleInPlace();
    ElementWidget *view = page->chart()->viewOf(*e);
    // The widget exists but is hidden and has built nothing: at x = 4000 the element lies far
    // outside the 1500 px wide navigator.
    QVERIFY(view && view->isHidden() && !view->hasContent());
    // changed while away: a zoom and an edit
    d.setZoomFactor(1.2, QPointF(100, 100));
    e->data["properties"]["choice"]["value"] = "b";
    // The value was changed directly in the data, so the page has to be told. Zooming about (100,
    // 100) also moved the element further out, from x = 4000 to 3900 × 1.2 + 100 = 4780.
    page->elementEdited(e);
    settleInPlace();
    QVERIFY(!view->hasContent());
    // Shifts the whole diagram by the distance that puts the element's corner at (300, 150), and
    // has the canvas lay out its views again.
    const auto bringIn = [&] {
        d.panBy(QPointF(300, 150) - e->position);
        page->chart()->relayout();
        settleInPlace();
    };
    // Compares the content with one built from scratch. The redraw replaces the content passed in,
    // so neither it nor the view may be used after this call without being looked up again.
    const auto looksFresh = [&](QWidget *content) {
        const QImage shown = content->grab().toImage();
        page->chart()->redrawNow();
        settleInPlace();
        return viewOf(page, e)->grab().toImage() == shown;
    };
    bringIn();
    QCOMPARE(page->chart()->viewOf(*e), view);
    FlowElementView *content = viewOf(page, e);
    QVERIFY(content && content->isVisible());
    // Built directly at the zoom of the moment, although the element was added at zoom 1.
    QCOMPARE(content->zoom(), 1.2);
    QCOMPARE(editorIn<QComboBox>(content, "choice")->currentText(), QStringLiteral("b"));
    QVERIFY(looksFresh(content));

    // built, sent away, zoomed, brought back: the same content at the new zoom
    view = page->chart()->viewOf(*e);
    content = viewOf(page, e);
    d.panBy(QPointF(4000, 150) - e->position);
    page->chart()->relayout();
    settleInPlace();
    // Hidden this time but still holding its content, in contrast to the first part.
    QVERIFY(view->isHidden() && view->hasContent());
    d.setZoomFactor(1 / 1.2, QPointF(100, 100));
    settleInPlace();
    // The zoom does not reach a hidden view, so it still has the scale it was built with; it takes
    // the new one on its way back in. The element is still out of sight here, at about 3900 ×
    // 0.694 + 100 = 2808.
    QCOMPARE(content->zoom(), 1.2); // not yet
    bringIn();
    QCOMPARE(viewOf(page, e), content);
    QCOMPARE(content->zoom(), 1 / 1.2);
    QVERIFY(looksFresh(content));
}

void TestAfFlowDesign::typedTestValuesSurviveKeyValueEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("a record added") << QStringLiteral("add");
    QTest::newRow("another record edited") << QStringLiteral("edit");
    QTest::newRow("another record deleted") << QStringLiteral("delete");
}

// A value typed into the test window's form stays when the input component's key-value list is edited while the
// window is open: the list works on the records as they are now, the form keeps the text and Run sends it.
void TestAfFlowDesign::typedTestValuesSurviveKeyValueEdits()
{
    QFETCH(QString, edit);
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    const ElementPtr input = elementOf(page, "FLOWINPUT");
    Json &records = input->data["properties"]["Parameter"]["value"];
    QVERIFY(records.is_array() && records.size() == 1);
    // A second record for the rows that edit or delete another record than the one typed into.
    records.push_back(Json{{"lang", ""}, {"description", "语言"}, {"datatype", "string"}});
    // Has the list editor built again from the two records; it is opened on them further down.
    page->elementEdited(input);
    settleInPlace();
    page->openTestWindow();
    FlowTestWindow *w = page->testWindow();
    QLineEdit *field = w->form()->field(QStringLiteral("text"));
    QVERIFY(field);
    // Typing writes into the record itself, as the check of the first record shows. This is why a
    // list that still worked on older records would overwrite the typed text when it stores its
    // change.
    QTest::keyClicks(field, QStringLiteral("weekly notes"));
    settleInPlace();

    // Fetched only after the typing has settled, so it is the editor that is on the page at that
    // moment.
    keyValueList *list = editorIn<keyValueList>(viewOf(page, input), "Parameter");
    QVERIFY(list);
    if (edit == QLatin1String("add")) {
        addRecordThroughTheList(list, QStringLiteral("topic"));
    } else if (edit == QLatin1String("edit")) {
        list->editRecord(1); // not awaited: completes with the dialog
        QVERIFY(waitDialog());
        topDialog()->findChild<QLineEdit *>(QStringLiteral("keyValueDescription"))->setText(QStringLiteral("语种"));
        topDialog()->findChild<QPushButton *>(QStringLiteral("keyValueConfirm"))->click();
    } else {
        list->deleteRecord(1); // not awaited: completes with the answer
        QVERIFY(waitDialog());
        answerDialog(1);
    }
    QVERIFY(TestEnv::waitUntil([] { return topDialog() == nullptr; }));
    settleInPlace();

    const Json &now = input->data["properties"]["Parameter"]["value"];
    // Starting from two records, adding makes three, editing leaves two and deleting leaves one.
    QCOMPARE(now.size(), size_t(edit == QLatin1String("add") ? 3 : edit == QLatin1String("edit") ? 2 : 1));
    QCOMPARE(now[0]["text"], Json("weekly notes"));
    if (edit == QLatin1String("edit"))
        QCOMPARE(now[1]["description"], Json("语种"));
    // The form has followed the change of the records without losing its text.
    QCOMPARE(w->form()->field(QStringLiteral("text"))->text(), QStringLiteral("weekly notes"));
    client->standin().clearLog();
    runTask(w->callflow());
    const auto sent = client->standin().requestsTo(QStringLiteral("/flow/") + page->callid());
    QCOMPARE(sent.size(), 1);
    // What is sent on Run is the typed value, so the form, the records and the request agree.
    QCOMPARE(sent.last().json()["text"], Json("weekly notes"));
}

void TestAfFlowDesign::longTextEditorOpensTheTextEditor()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    // A maxLength of 4000 gives the parameter the long text field, which opens the text editor on
    // a double click.
    const ElementPtr e =
        addWithParameter(page, Json{{"title", "t"}, {"type", "string"}, {"maxLength", 4000}, {"value", "draft"}});
    settle(page);
    auto *text = viewOf(page, e)->editorBox(QStringLiteral("p"))->findChild<QPlainTextEdit *>();
    editInTextEditor(text, QStringLiteral("draft"), QStringLiteral("final"));
    // A failed check in the helper returns from the helper alone, so the test has to stop here by
    // itself.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(TestEnv::waitUntil([&] { return e->data["properties"]["p"]["value"] == "final"; }));
}

// Choosing a flow in a FLOW element fills in the rest of it: the chosen flow's call id, and its
// input and output parameters taken from its stored content.
void TestAfFlowDesign::subflowChoice()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    page->dropEntry(entryOf(page, "FLOW"), QPointF(900, 400));
    const ElementPtr flow = page->dashboard().elements.last();
    // the own flows, the designed one left out
    QCOMPARE(flow->data["properties"]["flowname"]["dict"], Json{"翻译助手"});
    settle(page);
    auto *combo = viewOf(page, flow)->editorBox(QStringLiteral("flowname"))->findChild<QComboBox *>();
    QVERIFY(combo);
    // The only entry of the list, 翻译助手, which is the second seeded flow.
    emit combo->activated(0);
    const Json &props = flow->data["properties"];
    QCOMPARE(props["flowname"]["value"], "翻译助手");
    QCOMPARE(props["callid"]["value"], seeded[1]["callid"]);
    const DocumentRead sub = readDocumentElements(QByteArray::fromStdString(seeded[1]["content"].get<std::string>()));
    // The parameters of the chosen flow's input element, the first in its document, become
    // parameterin; those of its output element, the second, become parameterout.
    QCOMPARE(props["parameterin"]["value"], sub.elements[0]->data["properties"]["Parameter"]["value"]);
    QCOMPARE(props["parameterout"]["value"], sub.elements[1]->data["properties"]["Parameter"]["value"]);
    // the editors show the new values after the redraw
    settle(page);
    auto *callid = viewOf(page, flow)->editorBox(QStringLiteral("callid"))->findChild<QLineEdit *>();
    QCOMPARE(callid->text(), QString::fromStdString(seeded[1]["callid"].get<std::string>()));
}

// The answers are positions in the dialog: 0 is Cancel, 1 is Yes and 2 is No. The result is what
// the page closes with, true after a save and false after No. The last column counts the save
// requests sent, so the row with the failing save also expects one.
void TestAfFlowDesign::leaving_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("saves");
    QTest::newRow("Yes saves, closes with true") << 1 << false << true << true << 1;
    QTest::newRow("No closes with false") << 2 << false << true << false << 0;
    QTest::newRow("Cancel stays") << 0 << false << false << false << 0;
    QTest::newRow("Yes, the save fails: stays") << 1 << true << false << false << 1;
}

// A new flow counts as changed from the start, so Back asks without any edit being needed.
void TestAfFlowDesign::leaving()
{
    QFETCH(int, answer);
    QFETCH(bool, saveFails);
    QFETCH(bool, closes);
    QFETCH(bool, result);
    QFETCH(int, saves);
    AIFlowDesignHomepage *page = open(newFlow(QStringLiteral("Leaving")));
    client->standin().clearLog();
    // Armed before Back is clicked, so that the save behind the answer Yes is the request it hits.
    if (saveFails)
        client->standin().failNext(QStringLiteral("/updateflow"), FailMode::Refuse);
    page->appBar()->backButton()->click();
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{"Flow has changed, save it?"});
    QVERIFY(openDialogButton(QStringLiteral("Yes")) && openDialogButton(QStringLiteral("No")) &&
            openDialogButton(QStringLiteral("Cancel")));
    answerDialog(answer);
    if (closes) {
        QVERIFY(TestEnv::waitUntil([&] { return popped->size() == 1; }));
        QCOMPARE(popped->at(0)[1].toBool(), result);
    } else {
        // The page stays open, so there is no pop to wait for; the end of the app bar's question
        // tells that the answer has been dealt with, including a save that failed.
        QVERIFY(TestEnv::waitUntil([&] { return !page->appBar()->isAskingToLeave(); }));
        QCOMPARE(nav->top(), page);
        // Neither Cancel nor a failed save may clear the mark, otherwise the next Back would close
        // the page without asking.
        QVERIFY(page->changed());
    }
    // Counts the requests that reached the service, refused ones included.
    QCOMPARE(client->standin().requestsTo(QStringLiteral("/updateflow")).size(), saves);
}

void TestAfFlowDesign::everyEditAsksOnLeaving_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("asks");
    for (const char *edit :
         {"line", "spinner", "choice", "long text", "long text editor", "delete", "unlink", "move", "resize", "import"})
        QTest::newRow(edit) << QString::fromLatin1(edit) << true;
    QTest::newRow("zoom alone") << QStringLiteral("zoom") << false;
    QTest::newRow("a tap without a move") << QStringLiteral("tap") << false;
}

// An existing flow opens unchanged; each kind of edit that changes the saved document makes Back ask to save.
void TestAfFlowDesign::everyEditAsksOnLeaving()
{
    QFETCH(QString, edit);
    QFETCH(bool, asks);
    AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
    QVERIFY(!page->changed());
    // the pointer goes through the window system, so each press, move and release reaches the widget under it
    QWindow *window = nav->windowHandle();
    // Translates a point of a widget into the navigator's coordinates, which are those of the
    // window the pointer events go to.
    const auto at = [&](QWidget *w, QPoint local) { return w->mapTo(nav.get(), local); };
    // Adds an element with this one parameter, has it drawn and returns the box of its editor, in
    // which the caller then finds the widget to work with.
    const auto editorOf = [&](const Json &parameter) {
        const ElementPtr e = addWithParameter(page, parameter);
        settle(page);
        QWidget *box = viewOf(page, e)->editorBox(QStringLiteral("p"));
        return box;
    };
    // value() gives null for a missing index where operator[] would stop the program, so the check
    // below can report it.
    const ElementPtr second = page->dashboard().elements.value(1);
    QVERIFY(second);
    if (edit == QLatin1String("line")) {
        QWidget *box = editorOf(Json{{"title", "t"}, {"type", "string"}, {"value", "a"}});
        QTest::keyClicks(box->findChild<QLineEdit *>(), QStringLiteral("b"));
    } else if (edit == QLatin1String("spinner")) {
        QWidget *box =
            editorOf(Json{{"title", "t"}, {"type", "integer"}, {"value", 3}, {"minimum", 0}, {"maximum", 9}});
        box->findChild<SpinEdit *>()->rightButton()->click();
    } else if (edit == QLatin1String("choice")) {
        // No type is given: the dict alone is enough to make the parameter a choice.
        QWidget *box = editorOf(Json{{"title", "t"}, {"dict", {"a", "b"}}, {"value", "b"}});
        emit box->findChild<QComboBox *>()->activated(0);
    } else if (edit == QLatin1String("long text")) {
        QWidget *box = editorOf(Json{{"title", "t"}, {"type", "string"}, {"maxLength", 4000}, {"value", "x"}});
        QTest::keyClicks(box->findChild<QPlainTextEdit *>(), QStringLiteral("y"));
    } else if (edit == QLatin1String("long text editor")) {
        QWidget *box = editorOf(Json{{"title", "t"}, {"type", "string"}, {"maxLength", 4000}, {"value", "x"}});
        editInTextEditor(box->findChild<QPlainTextEdit *>(), QStringLiteral("x"), QStringLiteral("edited"));
        // The checks after this would only add follow-up failures if the text editor did not open.
        if (QTest::currentTestFailed())
            return;
    } else if (edit == QLatin1String("delete") || edit == QLatin1String("unlink")) {
        page->updateElementSelected(edit == QLatin1String("delete") ? page->dashboard().elements.last() : second);
        if (edit == QLatin1String("delete"))
            page->deleteSelected();
        else
            page->unlinkSelected();
        // Deleting and unlinking both ask first; the change happens with the answer.
        QVERIFY(waitDialog());
        answerDialog(1);
    } else if (edit == QLatin1String("move") || edit == QLatin1String("tap")) {
        // grasp the element by its empty band above the body
        ElementWidget *view = page->chart()->viewOf(*second);
        QWidget *band = view->content()->findChild<QWidget *>(QStringLiteral("toolbarBand"));
        // Close to the right end of the band and in the middle of its height.
        const QPoint grasp = at(band, QPoint(band->width() - 4, band->height() / 2));
        // For a tap the drop point equals the grasp point, so the same events are sent without any
        // distance. This must not count as a move.
        const QPoint drop = grasp + (edit == QLatin1String("move") ? QPoint(60, 40) : QPoint());
        QTest::mousePress(window, Qt::LeftButton, {}, grasp);
        // The way is cut into five moves ending exactly at the drop point, because a drag is
        // followed from one move to the next.
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(window, grasp + (drop - grasp) * i / 5);
        QTest::mouseRelease(window, Qt::LeftButton, {}, drop);
    } else if (edit == QLatin1String("resize")) {
        page->updateElementSelected(second);
        page->resizeSelected();
        // The handle belongs to the view of the resize mode, which has to be built before the
        // handle can be looked up.
        settle(page);
        ResizeWidget *handle = page->chart()->viewOf(*second)->resizeHandle();
        QVERIFY(handle);
        const QSizeF before = second->size;
        const QPoint grip = at(handle, handle->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, grip);
        QTest::mouseMove(window, grip + QPoint(20, 10));
        QTest::mouseMove(window, grip + QPoint(40, 20));
        QTest::mouseRelease(window, Qt::LeftButton, {}, grip + QPoint(40, 20));
        // Shows that the pointer really resized the element; without it a missed handle could not
        // be told from a missing change mark.
        QVERIFY(second->size != before);
    } else if (edit == QLatin1String("import")) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("other.flow"));
        // The file holds the very flow that is open. An import counts as a change even when the
        // content is the same.
        QVERIFY(page->dashboard().saveDashboard(file).ok());
        QX_FilePicker::setTestAnswers({{file}});
        QToolButton *menu = page->header()->findChild<QToolButton *>(QStringLiteral("flowMenu"));
        menu->menu()->findChild<QAction *>(QStringLiteral("importFlow"))->trigger();
        QVERIFY(waitDialog());
        answerDialog(1);
        // The picker has used its prepared answer, so nothing is left over for a later test.
        QVERIFY(TestEnv::waitUntil([] { return QX_FilePicker::testAnswersLeft() == 0; }));
        QVERIFY(TestEnv::waitUntil([&] { return page->changed(); }));
    } else if (edit == QLatin1String("zoom")) {
        page->floatingButton(QStringLiteral("zoomIn"))->click();
        page->floatingButton(QStringLiteral("zoomOut"))->click();
        // Ends above the starting zoom, so the row also covers leaving while the view is zoomed.
        page->zoomIn();
    }
    QCOMPARE(page->changed(), asks);
    page->appBar()->backButton()->click();
    if (!asks) {
        QVERIFY(TestEnv::waitUntil([&] { return popped->size() == 1; }));
        // Closing without a question gives true, the same result as after a save.
        QVERIFY(popped->at(0)[1].toBool());
        return;
    }
    QVERIFY(waitDialog());
    QCOMPARE(openMessageTexts(), QStringList{"Flow has changed, save it?"});
    // Cancel, so the page must still be on top at the end.
    answerDialog(0);
    QVERIFY(TestEnv::waitUntil([&] { return !page->appBar()->isAskingToLeave(); }));
    QCOMPARE(nav->top(), page);
}

// The menu belongs to both kinds of page, the edit button for the name only to one that can be
// edited.
void TestAfFlowDesign::headerTools()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    QVERIFY(page->header()->findChild<QToolButton *>(QStringLiteral("flowMenu")));
    QToolButton *edit = page->header()->findChild<QToolButton *>(QStringLiteral("editFlowName"));
    QVERIFY(edit);
    QCOMPARE(edit->size(), QSize(48, 48));
    // confirming the name editor unchanged checks nothing with the service and still saves
    client->standin().clearLog();
    edit->click();
    QVERIFY(waitDialog());
    openDialogButton(QStringLiteral("Confirm"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
    // The check for an existing name is skipped because the name is still the flow's own.
    QVERIFY(client->standin().requestsTo(QStringLiteral("/checkflowexists")).isEmpty());
    // The save is sent all the same and carries the unchanged name.
    QCOMPARE(client->only(QStringLiteral("/updateflow")).json()["name"], "会议纪要");
    // a read-only page has the menu but no edit button
    nav.reset();
    AIFlowDesignHomepage *readOnly = open(argsOf(seeded[2]), false);
    QVERIFY(readOnly->header()->findChild<QToolButton *>(QStringLiteral("flowMenu")));
    QVERIFY(!readOnly->header()->findChild<QToolButton *>(QStringLiteral("editFlowName")));
}

void TestAfFlowDesign::testWindowOpensAndCloses()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    QVERIFY(!page->testWindowOpen());
    page->floatingButton(QStringLiteral("debug"))->click();
    QVERIFY(page->testWindowOpen());
    FlowTestWindow *w = page->testWindow();
    QVERIFY(w && w->isVisible());
    const QRect body = page->body()->rect();
    // 600 wide and 16 px from the right edge, hence 616. It begins 105 px below the top and ends
    // 16 px above the bottom, hence the height of the body less 121.
    QCOMPARE(w->geometry(), QRect(body.width() - 616, 105, 600, body.height() - 121));
    // The window takes the place of the floating buttons, which are hidden while it is open and
    // come back when it closes.
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("floatingButtons"))->isVisible());
    w->closeButton()->click();
    QVERIFY(!page->testWindowOpen());
    // w is still used after the closing: the window is hidden by it and not deleted on the spot.
    QVERIFY(!w->isVisible());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("floatingButtons"))->isVisible());
}

// The form of an open test window has a field for each parameter of the input component and has to
// follow when one is added.
void TestAfFlowDesign::testWindowFollowsTheInputParameters()
{
    AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
    page->openTestWindow();
    FlowTestWindow *w = page->testWindow();
    const int fields = int(w->form()->fields().size());
    QVERIFY(fields >= 1);
    // a parameter added in the input component's key-value editor: the editor stores the list and redraws the page
    Json &value = page->dashboard().elements.first()->data["properties"]["Parameter"]["value"];
    // value is a reference into the input's own data, so the record added below is at once part of
    // the flow, and later reads show what the form has written.
    QVERIFY(value.is_array());
    Json lang = Json::object();
    lang["lang"] = "";
    lang["description"] = "语言";
    lang["datatype"] = "string";
    value.push_back(lang);
    // The record was added behind the page's back; this is the redraw an editor would have caused.
    page->setState();
    QCOMPARE(int(w->form()->fields().size()), fields + 1);
    QLineEdit *field = w->form()->field(QStringLiteral("lang"));
    QVERIFY(field);
    // typing in the form and Run keep it
    QTest::keyClicks(field, QStringLiteral("en"));
    QTest::keyClicks(w->form()->fields().first(), QStringLiteral("x"));
    runTask(w->callflow());
    // The form fills the records it finds and adds none, so the number stays as it was after the
    // new parameter.
    QCOMPARE(value.size(), size_t(fields + 1));
    // The typed text is stored in the record under the parameter's own name, and the request sent
    // by Run carries the same value.
    QCOMPARE(value.back()["lang"], Json("en"));
    QCOMPARE(client->standin().requestsTo(QStringLiteral("/flow/") + page->callid()).last().json()["lang"], Json("en"));
    Screenshots::saveLightDark(nav.get(), QStringLiteral("af_flow_test_window_added_parameter"),
                               [page]() { settle(page); });
}

// The way of a user from the flow manager to the stored flow and back, with real pointer events
// through the window and not by calls to the page. It builds its own navigator because open()
// would start on the designer.
void TestAfFlowDesign::wholeRoad()
{
    nav = std::make_unique<Navigator>(new QWidget);
    nav->resize(1500, 950);
    nav->show();
    // The pointer events are sent to the window, so it has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
    auto *manager = new AIFlow_Flowmanager(api());
    nav->pushDetached(manager);
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == manager && !manager->isBusy(); }));
    // Taps the edit button of the first card, which is the first seeded flow, and waits for a
    // ready designer on top. Null means that no designer came up, so callers check the result. It
    // is used twice, the second time for the reopened flow.
    const auto openCard = [&]() -> AIFlowDesignHomepage * {
        manager->frame()->cards()[0]->findChild<QX_IconButton *>(QStringLiteral("flowEdit"))->onTap();
        AIFlowDesignHomepage *d = nullptr;
        TestEnv::waitUntil([&] { return (d = qobject_cast<AIFlowDesignHomepage *>(nav->top())) && d->isReady(); });
        if (d)
            settle(d);
        return d;
    };
    AIFlowDesignHomepage *page = openCard();
    QVERIFY(page);
    QCOMPARE(page->name(), QStringLiteral("会议纪要"));
    QWindow *window = nav->windowHandle();
    const auto at = [&](QWidget *w, QPoint local) { return w->mapTo(nav.get(), local); };

    // drag the API row from the palette onto the canvas
    QWidget *row = nullptr;
    // The rows are told apart by their titles, read in full since the shown title may be cut.
    for (QWidget *r : page->paletteColumn()->findChildren<QWidget *>(QStringLiteral("paletteRow")))
        if (r->findChild<QX_ElidedLabel *>(QStringLiteral("paletteTitle"))->fullText() == QStringLiteral("接口调用"))
            row = r;
    QVERIFY(row);
    const QPoint grasp = at(row, QPoint(150, 25));
    const QPoint drop = at(page->chart(), QPoint(700, 600));
    QTest::mousePress(window, Qt::LeftButton, {}, grasp);
    // The drag image appears while the pointer is moving, so it is checked before the button is
    // released.
    for (int i = 1; i <= 5; ++i)
        QTest::mouseMove(window, grasp + (drop - grasp) * i / 5);
    QVERIFY(page->body()->findChild<QLabel *>(QStringLiteral("paletteDragImage")));
    QTest::mouseRelease(window, Qt::LeftButton, {}, drop);
    // The four seeded elements and the new one, which is the last in the list.
    QCOMPARE(page->dashboard().elements.size(), 5);
    const ElementPtr api = page->dashboard().elements.last();
    QCOMPARE(FlowComponent::dataType(api->data), QStringLiteral("API"));
    QVERIFY(!page->body()->findChild<QLabel *>(QStringLiteral("paletteDragImage")));
    settle(page);

    // link the language model's output to it, as a user draws the arrow, and map its text to the request
    const ElementPtr llm = page->dashboard().elements[3];
    // Finds the handle of an element on the given side, or null. The handles belong to the current
    // views, so the page is settled before they are looked up.
    const auto handle = [&](const ElementPtr &e, Handler h) -> ElementHandler * {
        for (ElementHandler *x : page->chart()->viewOf(*e)->handlers())
            if (x->handler() == h)
                return x;
        return nullptr;
    };
    ElementHandler *from = handle(llm, Handler::rightCenter);
    ElementHandler *to = handle(api, Handler::leftCenter);
    QVERIFY(from && to);
    const QPoint start = at(from, from->rect().center());
    const QPoint end = at(to, to->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Ends exactly on the centre of the target's handle, where the release makes the link.
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(window, start + (end - start) * i / 6);
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    // The model already feeds the output, so the new link is its second one, at index 1.
    QVERIFY(TestEnv::waitUntil([&] { return llm->next.size() == 2; }));
    QCOMPARE(llm->next[1].elementId, api->id);
    QVERIFY(waitDialog());
    QComboBox *choice = topDialog()->findChild<QComboBox *>(QStringLiteral("linkEditChoice"));
    QCOMPARE(choice->property("name").toString(), QStringLiteral("text"));
    QCOMPARE(choice->count(), 2); // "url", "Parameter"
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    topDialog()->findChild<QPushButton *>(QStringLiteral("linkEditOk"))->click();
    QVERIFY(TestEnv::waitUntil([&] {
        // The mapping sits at index 1, the position of the new link; the entry of the older link
        // at 0 is untouched.
        return llm->data["OutputMapValue"].size() == 2 && llm->data["OutputMapValue"][1] == Json{{"text", "Parameter"}};
    }));

    // save, leave, reopen: the stored document reads back with the new element and link
    page->floatingButton(QStringLiteral("save"))->click();
    QVERIFY(TestEnv::waitUntil([&] { return page->saves() == 1; }));
    QVERIFY(!page->changed());
    // Noted before the page closes, to find the element again in the reopened flow.
    const QString apiId = api->id;
    page->appBar()->backButton()->click();
    // The page closes with true after the save, and the manager loads its list once more; only
    // then does the card open the saved content.
    QVERIFY(TestEnv::waitUntil([&] { return nav->top() == manager && manager->reloads() == 1; }));
    AIFlowDesignHomepage *again = openCard();
    QVERIFY(again && again != page);
    const Dashboard &d = again->dashboard();
    QCOMPARE(d.elements.size(), 5);
    const ElementPtr storedApi = d.findElementById(apiId);
    QVERIFY(storedApi);
    QCOMPARE(FlowComponent::dataType(storedApi->data), QStringLiteral("API"));
    const ElementPtr storedLlm = d.elements[3];
    QCOMPARE(storedLlm->next.size(), 2);
    // The link is read back in the same position, on which the mapping at index 1 depends, and the
    // target knows its source as well.
    QCOMPARE(storedLlm->next[1].elementId, apiId);
    QCOMPARE(storedApi->prev.size(), 1);
    QCOMPARE(storedLlm->data["OutputMapValue"][1], (Json{{"text", "Parameter"}}));
    QVERIFY(!again->changed());
}

// Pictures of the page and of one element in both looks, with a rough check that the look really
// changes.
void TestAfFlowDesign::screenshots()
{
    const auto shots = Screenshots::saveLightDark(
        QStringLiteral("af_flow_design"),
        [this]() {
            AIFlowDesignHomepage *page = open(argsOf(seeded[0]));
            page->updateElementSelected(page->dashboard().elements[3]);
            page->dashboard().setZoomFactor(0.8);
            page->openTestWindow();
            settle(page);
            QTest::qWait(300); // the palette pictures
            // Hands the navigator over to the picture helper, which owns it from here on. nav is
            // null afterwards, so neither the next call of open() nor cleanup() deletes it a
            // second time.
            return std::unique_ptr<QWidget>(nav.release());
        },
        [](QWidget *) { QTest::qWait(100); });
    QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
    // the page follows the look: the canvas's background and the element boxes
    QVERIFY(qGray(shots.light.pixel(20, shots.light.height() - 20)) > 128);
    // A pixel near the lower left corner, 20 px in from both edges, has to be on the dark side of
    // the grey scale here and on the light side in the light picture.
    QVERIFY(qGray(shots.dark.pixel(20, shots.dark.height() - 20)) < 128);

    // an element with a choice editor, near
    const auto choice = Screenshots::saveLightDark(
        QStringLiteral("af_choice_editor"),
        [this]() {
            AIFlowDesignHomepage *page = open(argsOf(seeded[1]));
            Json every = Json::object();
            every["model"] =
                Json{{"title", "模型"}, {"type", "string"}, {"dict", {"qwen72b", "glm4"}}, {"value", "glm4"}};
            every["line"] = Json{{"title", "地址"}, {"type", "string"}, {"value", "http://a"}};
            const ElementPtr e = addWithParameters(page, every, "LLM", {260, 300});
            page->dashboard().setZoomFactor(1.0);
            settle(page);
            // Only this one element is wanted, so it is grabbed into a label of its size. The
            // label is an independent picture and does not need the page any more.
            QWidget *view = viewOf(page, e);
            auto shot = std::make_unique<QLabel>();
            shot->setPixmap(view->grab());
            shot->resize(view->size());
            return std::unique_ptr<QWidget>(std::move(shot));
        },
        [](QWidget *) { QTest::qWait(50); });
    QVERIFY(!choice.dark.isNull());
}

// Provides main() with a QApplication, which the widgets need. The .moc file has to be included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAfFlowDesign)
#include "tst_af_flow_design.moc"
