#pragma once
// The main() of a test program that shows web pages. Before QApplication it sets what the program sets
// (QX_Web::prepareProcess) and what the headless platform needs: no GPU, so the web engine and Qt Quick draw in
// software. The web engine itself is loaded by the first QX_Web that is shown, as in the program.
//   LUMORA_WEB_TEST_MAIN(TestUikitWeb)
#include <QApplication>
#include <QTest>

void prepareWebTestProcess();
// Whether a shared library of that file name is mapped into this process.
bool libraryMapped(const char *fileName);
// Whether Qt's web engine library is mapped into this process.
inline bool webEngineMapped()
{
    return libraryMapped("libQt6WebEngineCore.so.6");
}

#define LUMORA_WEB_TEST_MAIN(TestObject)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        prepareWebTestProcess();                                                                                       \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
