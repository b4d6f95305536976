// The precompiled header of the tests and their support library: QtTest and the widget and network headers most
// tests include, the App's list besides (tests include App headers). A test includes what it uses and never counts on
// this list.
#include "app.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
