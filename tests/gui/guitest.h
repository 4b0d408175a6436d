#pragma once

// Shared by the window tests: the two windows as the program creates them,
// with their dialogs answered by the test, and copies of fixture projects.

#include "ui/FormStatusUnit.h"
#include "ui/MainUnit.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <optional>

// The test program's entry, in place of QTEST_MAIN: the application as the
// program starts it, with Qt's own Chinese texts. Dialogs are Qt's own, as on
// Linux: the system's folder dialog on Windows is no widget a test can answer.
#define ADO2B_GUI_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char* argv[]) {                                                             \
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);                             \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        ui::loadQtTranslations();                                                                  \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

namespace guitest {

inline QString fixture(const QString& name) {
    return QStringLiteral(ADO2B_FIXTURES_DIR "/") + name;
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Every file below root, as relative path -> bytes.
inline QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readBytes(path));
    }
    return files;
}

// Copies the files of a fixture project into to, byte for byte.
inline bool copyProject(const QString& from, const QString& to) {
    const QMap<QString, QByteArray> files = snapshot(from);
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = to + u'/' + it.key();
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// The main window and the status window as the program starts them, with the
// folder browser and the message boxes answered here.
class Windows {
public:
    Windows() {
        MainForm = new TMainForm;
        FormStatus = new TFormStatus(MainForm);
        realFolderBrowser = MainForm->FolderBrowser;
        realInformationBox = MainForm->InformationBox;
        realCriticalBox = MainForm->CriticalBox;
        MainForm->FolderBrowser = [this](const QString& start) {
            browserStarts.append(start);
            return browserAnswer;
        };
        MainForm->InformationBox = [this](const QString& text, const QString& caption) {
            informations.append(caption + u'|' + text);
        };
        MainForm->QuestionBox = [this](const QString& text, const QString& caption) {
            questions.append(caption + u'|' + text);
            return questionAnswer;
        };
        MainForm->CriticalBox = [this](const QString& text, const QString& caption) {
            errors.append(caption + u'|' + text);
        };
        MainForm->show();
    }
    ~Windows() {
        delete MainForm;
        MainForm = nullptr;
        delete FormStatus;
        FormStatus = nullptr;
    }
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    // Chooses folder in the folder browser and presses "选择工程目录".
    void scan(const QString& folder) {
        browserAnswer = folder;
        QTest::mouseClick(MainForm->btnSelectProject, Qt::LeftButton);
    }

    // The window's own folder browser, the dialog a user sees.
    std::function<std::optional<QString>(const QString&)> realFolderBrowser;
    // The window's own message boxes.
    std::function<void(const QString& text, const QString& caption)> realInformationBox;
    std::function<void(const QString& text, const QString& caption)> realCriticalBox;
    std::optional<QString> browserAnswer;
    QStringList browserStarts;
    QStringList informations; // "caption|text"
    QStringList questions;    // "caption|text"
    bool questionAnswer = false;
    QStringList errors; // "caption|text"
};

inline QStringList columnTexts(const QTreeWidget* list, int column) {
    QStringList texts;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        texts.append(list->topLevelItem(r)->text(column));
    return texts;
}

} // namespace guitest
