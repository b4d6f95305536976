// The stream line reader: whole lines across any chunk boundaries, in order.
#include "client/line_stream_reader.h"

#include <QtTest>

// Feeds pieces of bytes to a LineStreamReader and compares what its callback collects in `got`.
// feed hands over the lines completed so far, finish delivers an unterminated rest, and
// discardPending drops that rest first when the stream broke. Each test has its own reader and
// list.
class TestLineStreamReader : public QObject
{
    Q_OBJECT
private slots:
    void splitsAtAnyChunkBoundary_data();
    void splitsAtAnyChunkBoundary();
    void lastUnterminatedPieceOnlyOnFinish();
    void brokenStreamDropsThePartialLine();
};

void TestLineStreamReader::splitsAtAnyChunkBoundary_data()
{
    QTest::addColumn<int>("chunkSize");
    // Sizes 1 and 2 cut inside the three-byte Chinese characters, so decoding must wait for the
    // whole line; 100000 exceeds the stream and sends it in one piece.
    for (int size : {1, 2, 3, 5, 7, 64, 100000})
        QTest::addRow("chunk %d", size) << size;
}

void TestLineStreamReader::splitsAtAnyChunkBoundary()
{
    QFETCH(int, chunkSize);
    const QStringList expected = {QStringLiteral("{\"code\":1,\"content\":\"你好，世界\"}"),
                                  QStringLiteral("{\"code\":1,\"content\":\"E=mc² ✓ 🙂\"}"),
                                  QStringLiteral("{\"code\":0}")};
    // CRLF endings and a blank line between answers are tolerated
    const QByteArray stream =
        expected[0].toUtf8() + "\r\n\n" + expected[1].toUtf8() + "\n" + expected[2].toUtf8() + "\n";
    QStringList got;
    LineStreamReader reader([&](const QString &line) { got << line; });
    for (qsizetype i = 0; i < stream.size(); i += chunkSize)
        reader.feed(stream.mid(i, chunkSize));
    // The stream ends in a line break, so finish must add nothing here, not even an empty line.
    reader.finish();
    QCOMPARE(got, expected);
}

void TestLineStreamReader::lastUnterminatedPieceOnlyOnFinish()
{
    QStringList got;
    LineStreamReader reader([&](const QString &line) { got << line; });
    reader.feed("first\nsec");
    QCOMPARE(got, QStringList{QStringLiteral("first")});
    reader.feed("ond");
    QCOMPARE(got.size(), 1);
    reader.finish();
    QCOMPARE(got, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

void TestLineStreamReader::brokenStreamDropsThePartialLine()
{
    QStringList got;
    LineStreamReader reader([&](const QString &line) { got << line; });
    reader.feed("{\"code\":1}\n{\"code\":1,\"cont");
    reader.discardPending();
    // Without the discard before it, finish would deliver the cut-off JSON as a line, as it does
    // "second" in the test above.
    reader.finish();
    QCOMPARE(got, QStringList{QStringLiteral("{\"code\":1}")});
}

QTEST_GUILESS_MAIN(TestLineStreamReader)
#include "tst_line_stream_reader.moc"
