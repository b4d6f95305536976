// The recording-pen page's transcript arithmetic without a window: blocks by speaker with absolute times, the
// position -> sentence look-up (checked against a plain scan), the follow-scroll rule, speaker colours and
// wall-clock texts.
#include "app/transcript_blocks.h"
#include "support/test_env.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace transcript;

namespace {
// The "spk" key is left out altogether when no speaker is given, so a test can tell an unmarked
// sentence from one marked as speaker 0. Times count from the start of the sentence's own
// paragraph.
Json sentence(const QString &text, qint64 begin, qint64 end, std::optional<int> spk = std::nullopt)
{
    Json s = Json::object({{"text", text.toStdString()}, {"begin_time", begin}, {"end_time", end}});
    if (spk)
        s["spk"] = *spk;
    return s;
}

// The paragraph's own text is a fixed "p" that appears in none of the expected texts: blocks and
// the full text are put together from the sentences.
Json paragraph(const Json &sentences)
{
    return Json::object({{"text", "p"}, {"sentences", sentences}});
}

// The look-up as the rule states it, one by one.
std::optional<SentenceRef> scan(const QList<TranscriptBlock> &blocks, qint64 p)
{
    // The first block that spans the position decides alone: when none of its sentences holds the
    // position the answer is empty, and later blocks are not tried. Both ends count as inside.
    for (int b = 0; b < blocks.size(); ++b) {
        if (!(blocks[b].begin_time <= p && p <= blocks[b].end_time))
            continue;
        std::optional<SentenceRef> found;
        // There is no break after a hit, so where sentences touch or overlap the last one in the
        // list wins.
        for (int s = 0; s < blocks[b].sentences.size(); ++s)
            if (blocks[b].sentences[s].begin_time <= p && p <= blocks[b].sentences[s].end_time)
                found = SentenceRef{b, s};
        return found;
    }
    return std::nullopt;
}
} // namespace

// Qt Test runs each private slot as a case. A slot ending in _data fills the table of rows for the
// slot of the same name without that ending, which then runs once a row.
class TestTranscriptBlocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestEnv::init(); }

    void paragraphShiftAndSpeakerRuns()
    {
        // two paragraphs of one speaker: the second paragraph's times move by the first one's end
        const Json list = Json::array(
            {paragraph(Json::array({sentence("A.", 0, 30000, 0), sentence("B.", 30000, 60000, 0)})),
             paragraph(Json::array({sentence("C.", 1000, 2000, 0), sentence("D.", 2000, 3000, 1)})),
             paragraph(Json::array()), paragraph(Json::array({sentence("E.", 0, 500), sentence("F.", 500, 900)}))});
        const Blocks b = buildBlocks(list);
        // The four are A+B, C, D and E+F. C has the speaker of A and B but a new paragraph starts
        // a new block, and the empty paragraph gives none.
        QCOMPARE(b.blocks.size(), 4);
        // C sits in a block of its own, at 61000-62000
        QCOMPARE(b.blocks[1].sentences.size(), 1);
        QCOMPARE(b.blocks[1].sentences[0].text, QStringLiteral("C."));
        // The first paragraph ends at 60000, so C's own 1000 becomes 61000.
        QCOMPARE(b.blocks[1].sentences[0].begin_time, 61000);
        QCOMPARE(b.blocks[1].sentences[0].end_time, 62000);
        QCOMPARE(b.blocks[1].begin_time, 60000); // the paragraph's start
        QCOMPARE(b.blocks[2].spk, 1);
        QCOMPARE(b.blocks[2].begin_time, 60000);
        QCOMPARE(b.blocks[2].end_time, 63000);
        // a paragraph without speaker marks is one block of speaker 0, shifted past the empty paragraph
        QCOMPARE(b.blocks[3].spk, 0);
        // 60000 from the first paragraph and 3000 from the second; the empty one adds nothing. F's
        // end of 900 therefore lands at 63900.
        QCOMPARE(b.blocks[3].begin_time, 63000);
        QCOMPARE(b.blocks[3].sentences[1].end_time, 63900);
        // a line break before each new speaker (also the first); unmarked paragraphs add no break
        QCOMPARE(b.fullText, QStringLiteral("\nA.B.C.\nD.E.F."));
        // where each sentence's text starts in its block's shown text (after five blanks)
        QCOMPARE(b.blocks[0].text(), QStringLiteral("     A.B."));
        // Five blanks and the two characters of "A." put the start of "B." at 7.
        QCOMPARE(b.blocks[0].sentences[1].charStart, 7);

        const SentenceIndex index(b.blocks);
        // Both block 1 and block 2 start at 60000, and block 2 runs to 63000, so 61500 lies in
        // block 2 as well. Only the earlier block gives C; D starts at 62000. The extra
        // parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(index.find(b.blocks, 61500), (std::optional<SentenceRef>(SentenceRef{1, 0})));
    }

    void laterSentenceMarkedWithoutSpeakerStaysInItsRun()
    {
        // B has no mark and stands between speakers 2 and 3. It joins the run of 2 and does not
        // open a block for speaker 0.
        const Json list = Json::array({paragraph(
            Json::array({sentence("A.", 0, 100, 2), sentence("B.", 100, 200), sentence("C.", 200, 300, 3)}))});
        const Blocks b = buildBlocks(list);
        QCOMPARE(b.blocks.size(), 2);
        QCOMPARE(b.blocks[0].spk, 2);
        QCOMPARE(b.blocks[0].sentences.size(), 2);
        QCOMPARE(b.blocks[1].spk, 3);
    }

    void malformedTranscriptsGiveNoBlocks_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("blocks");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("cut off") << QStringLiteral("[{\"text\":\"a\",\"sentences\":[{\"text\":\"x\",\"begin") << 0;
        QTest::newRow("object") << QStringLiteral("{\"srcText\":\"a\"}") << 0;
        QTest::newRow("empty list") << QStringLiteral("[]") << 0;
        QTest::newRow("rows of other kinds")
            << QStringLiteral("[1, \"x\", {\"sentences\": 5}, {\"text\": \"y\"}]") << 0;
        // A sentence whose begin time is text and whose end time is absent still counts as a
        // sentence, so this row alone expects a block.
        QTest::newRow("times as text") << QStringLiteral("[{\"sentences\":[{\"text\":\"x\",\"begin_time\":\"5\"}]}]")
                                       << 1;
    }
    void malformedTranscriptsGiveNoBlocks()
    {
        QFETCH(QString, json);
        QFETCH(int, blocks);
        // The text goes in as a QString here, while the other tests hand over a list that is
        // already parsed.
        QCOMPARE(buildBlocks(json).blocks.size(), blocks);
    }

    void positionLookUp_data()
    {
        // A block of -1 in a row means that no sentence is to be found.
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("sentence");
        // block 0: 0-1000, 1000-2000 (touching), 2500-3000 (a gap before it), 2800-3500 (overlapping)
        QTest::newRow("first") << qint64(500) << 0 << 0;
        QTest::newRow("shared edge: the later one") << qint64(1000) << 0 << 1;
        // 2200 lies within block 0, which spans 0 to 3500, but between its second and third
        // sentence.
        QTest::newRow("in a gap: nothing") << qint64(2200) << -1 << -1;
        QTest::newRow("overlap: the later one") << qint64(2900) << 0 << 3;
        QTest::newRow("after the overlap") << qint64(3200) << 0 << 3;
        // The second paragraph moves by the first one's end of 3500, so its sentence 0-500 stands
        // at 3500-4000.
        QTest::newRow("second block") << qint64(3600) << 1 << 0;
        QTest::newRow("past the end") << qint64(99999) << -1 << -1;
        QTest::newRow("before the start") << qint64(-5) << -1 << -1;
    }
    void positionLookUp()
    {
        QFETCH(qint64, position);
        QFETCH(int, block);
        QFETCH(int, sentence);
        // The fetched variable named sentence hides the helper function here, hence the leading
        // colons.
        const Json list =
            Json::array({paragraph(Json::array({::sentence("a", 0, 1000), ::sentence("b", 1000, 2000),
                                                ::sentence("c", 2500, 3000), ::sentence("d", 2800, 3500)})),
                         paragraph(Json::array({::sentence("e", 0, 500)}))});
        const Blocks b = buildBlocks(list);
        const SentenceIndex index(b.blocks);
        const std::optional<SentenceRef> found = index.find(b.blocks, position);
        QCOMPARE(found.has_value(), block >= 0);
        if (found)
            QCOMPARE(*found, (SentenceRef{block, sentence}));
    }

    // The binary searches give what the plain scan gives, for times in order, overlapping, nested or shuffled.
    void lookUpAgreesWithTheScan()
    {
        // The fixed seed gives the same rounds on each run, so a failing round can be repeated.
        QRandomGenerator random(1234);
        for (int round = 0; round < 200; ++round) {
            Json list = Json::array();
            const bool shuffled = round % 4 == 3;
            // The limit is drawn anew at each pass: between one and four paragraphs, and below
            // between one and twelve sentences, never none.
            for (int p = 0; p < 1 + int(random.bounded(4)); ++p) {
                Json sentences = Json::array();
                qint64 t = 0;
                for (int s = 0; s < 1 + int(random.bounded(12)); ++s) {
                    // In order, a sentence may start up to 100 before t, which makes overlaps and,
                    // at the start, negative times. Shuffled rounds ignore t, so begin times are
                    // not sorted.
                    const qint64 begin = shuffled ? random.bounded(5000) : t + random.bounded(300) - 100;
                    // The long lengths of each third round let one sentence cover several later
                    // ones whole.
                    const qint64 end = begin + random.bounded(round % 3 == 0 ? 3000 : 600);
                    sentences.push_back(
                        sentence("s", begin, end,
                                 random.bounded(3) == 0 ? std::optional<int>(int(random.bounded(3))) : std::nullopt));
                    // t moves on from the begin, not from the end, so that the next sentence can
                    // start inside this one.
                    t = std::max(t, begin) + random.bounded(400);
                }
                list.push_back(paragraph(sentences));
            }
            const Blocks b = buildBlocks(list);
            const SentenceIndex index(b.blocks);
            // last() must not be called on an empty list. The 200 beyond the last end, like the
            // start at -50, also tries positions outside all blocks.
            const qint64 last = b.blocks.isEmpty() ? 0 : b.blocks.last().end_time + 200;
            for (qint64 p = -50; p <= last; p += 37)
                QCOMPARE(index.find(b.blocks, p), scan(b.blocks, p));
        }
    }

    void followScroll_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("scroll");
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("target"); // -1: no jump
        // The distance is taken from the last jump and not from the present scroll: 530 - 500 =
        // 30, although 530 - 436 would be 94.
        QTest::newRow("30 px from the last jump: stays") << 530.0 << 436.0 << 500.0 << -1.0;
        QTest::newRow("64 px: stays") << 564.0 << 436.0 << 500.0 << -1.0;
        // 565 - 500 = 65 is the first distance that jumps, and the target leaves 64 above the
        // sentence: 565 - 64 = 501.
        QTest::newRow("65 px: jumps") << 565.0 << 436.0 << 500.0 << 501.0;
        QTest::newRow("upwards 65 px: jumps") << 435.0 << 436.0 << 500.0 << 371.0;
        // Only 10 from the last jump, but 2000 lies outside the 600 high pane scrolled to 0, so it
        // jumps to 2000 - 64 = 1936.
        QTest::newRow("beyond a pane height") << 2000.0 << 0.0 << 1990.0 << 1936.0;
    }
    void followScroll()
    {
        QFETCH(double, offset);
        QFETCH(double, scroll);
        QFETCH(double, last);
        QFETCH(double, target);
        const std::optional<double> jump = followScrollTarget(offset, scroll, last, 600);
        QCOMPARE(jump.value_or(-1.0), target);
    }

    void speakerColours_data()
    {
        QTest::addColumn<int>("spk");
        QTest::addColumn<QString>("colour");
        QTest::newRow("0 green") << 0 << "#4caf50";
        QTest::newRow("3 blue") << 3 << "#2196f3";
        QTest::newRow("4 amber accent") << 4 << "#ffd740";
        // Speakers 4 and 7 share one colour, so a colour alone does not tell speakers apart.
        QTest::newRow("7 amber accent too") << 7 << "#ffd740";
        QTest::newRow("9 grey") << 9 << "#9e9e9e";
        QTest::newRow("10 green") << 10 << "#4caf50";
        QTest::newRow("-1 green") << -1 << "#4caf50";
    }
    void speakerColours()
    {
        QFETCH(int, spk);
        QFETCH(QString, colour);
        QCOMPARE(speakerColor(spk).name(), colour);
    }

    void wallClock_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("result");
        // 61500 ms count as 61 whole seconds; the half second is dropped, not rounded up.
        QTest::newRow("plain") << "09:30:00" << qint64(61500) << "09:31:01";
        // 23:59:30 and 45 seconds make 24:00:15, and the hour starts again at 00.
        QTest::newRow("past midnight") << "23:59:30" << qint64(45000) << "00:00:15";
        // A start that cannot be read counts as 00:00:00, and the duration is still added.
        QTest::newRow("not a time") << "abc" << qint64(5000) << "00:00:05";
        QTest::newRow("empty") << "" << qint64(0) << "00:00:00";
        // The hour count leaves 15 when divided by 24. Turned into seconds it would no longer fit
        // in 64 bits, so a plain sum of seconds cannot give this result.
        QTest::newRow("absurd numbers") << "99999999999999999:1:1" << qint64(1000) << "15:01:02";
    }
    void wallClock()
    {
        QFETCH(QString, start);
        QFETCH(qint64, ms);
        QFETCH(QString, result);
        QCOMPARE(addDurationToTimeString(start, ms), result);
    }
};

// No window is opened, so the test runs without a display. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestTranscriptBlocks)
#include "tst_transcript_blocks.moc"
