#include "fixturecopy.h"

#include "engine/disk/fileaccess.h"
#include "engine/disk/writer.h"
#include "engine/forms/formobj.h"
#include "headlessview.h"
#include "project/displaytext.h"
#include "project/formsearch.h"
#include "project/pipeline.h"
#include "project/upgrade.h"

#include <QDir>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

using namespace ui;
using project::FormRecords;
Q_DECLARE_METATYPE(engine::SaveStep)

class TestProjectCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void scanListsFormsWithComponents();
    void cancelOrMissingFolderChangesNothing();
    void secondScanReplacesFirst();
    void emptyProject();
    void scanPassesOverFormsItCannotRead();
    void upgradeAllMatchesExpectedFiles();
    void upgradeOneFormLeavesOthers();
    void nothingTicked();
    void referencesLeftAfterUpgrade_data();
    void referencesLeftAfterUpgrade();
    void referenceSearchCancelled_data();
    void referenceSearchCancelled();
    void reasonsInChinese();
    void everyReasonHasChineseText();
    void upgradeRefusedWhileAnotherRunHolds();
    void readOnlyUnitEndsRun();
    void fileChangedSinceScanEndsRun();
    void faultDuringRun_data();
    void faultDuringRun();
    void ruleFileOfTheProject();
    void refusedRuleFileReadsNothing();
    void everyFailureReported_data();
    void everyFailureReported();

private:
    void scan(const QString& folder);
    void writeFiles(const QString& top, const QList<std::pair<QString, QByteArray>>& files);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    project::RuleSet m_rules;
    FormRecords m_records;
    std::unique_ptr<HeadlessView> m_view;
};

void TestProjectCommands::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_project = m_dir->filePath(QStringLiteral("proj"));
    QVERIFY(copyTree(fixturePath(QStringLiteral("basic")), m_project));
    m_records.clear();
    m_view = std::make_unique<HeadlessView>(m_records);
}

void TestProjectCommands::scan(const QString& folder) {
    m_view->browseAnswer = folder;
    QVERIFY(RunCommand(*m_view, [&] { ScanProject(*m_view, m_rules, m_records); }));
}

void TestProjectCommands::scanListsFormsWithComponents() {
    scan(m_project);
    HeadlessView& v = *m_view;
    QCOMPARE(v.path, m_project);
    QVERIFY(v.mainEnabled);
    QVERIFY(!v.statusShown);
    QCOMPARE(v.statusTexts, QStringList{QStringLiteral("正在扫描窗体文件,请稍后...")});
    QVERIFY(v.informations.isEmpty());
    QCOMPARE(v.statusBar,
             QStringLiteral("工程目录中没有规则文件 ado2bexarinth.toml，只升级五个 ADO 类。"));

    // The kept forms, in the order the search found their files.
    QStringList files;
    project::FindFormFiles(m_project, files);
    const QMap<QString, QString> captions{
        {QStringLiteral("Main.dfm"), QStringLiteral("TMainForm")},
        {QStringLiteral("Sub/Orders.dfm"), QStringLiteral("TOrdersForm")},
        {QStringLiteral("Inherited.dfm"), QStringLiteral("TChild")},
        {QStringLiteral("NoUnit.dfm"), QStringLiteral("TNoUnitForm")}};
    QCOMPARE(v.formRows.size(), size_t(5));
    QCOMPARE(v.formRows[0].caption, QStringLiteral("所有"));
    QCOMPARE(v.formRows[0].image, 0);
    QCOMPARE(v.formRows[0].form, nullptr);
    size_t row = 1;
    for (const QString& file : files) {
        if (!captions.contains(file))
            continue;
        QCOMPARE(v.formRows[row].caption, captions[file]);
        QCOMPARE(v.formRows[row].image, 1);
        QCOMPARE(v.formRows[row].form, m_records[row - 1].get());
        QCOMPARE(m_records[row - 1]->FormFile, m_project + u'/' + file);
        ++row;
    }
    QCOMPARE(row, size_t(5));

    // "所有" is selected and shows every component, form by form.
    QCOMPARE(v.selectedFormRow, 0);
    QStringList shown;
    for (const auto& r : v.componentRows) {
        QVERIFY(!r.ticked);
        shown.append(componentCaption(*r.component));
    }
    QStringList expected;
    for (const auto& record : m_records)
        for (const auto& pair : record->Components)
            expected.append(componentCaption(*pair.second));
    QCOMPARE(shown, expected);
    QCOMPARE(shown.size(), 7);
    QVERIFY(shown.contains(QStringLiteral("qryOrders(TMainForm)")));
    QVERIFY(shown.contains(QStringLiteral("qryChild(TChild)")));

    // A form row shows only its own components.
    for (int r = 1; r < 5; ++r) {
        v.selectFormRow(r);
        QCOMPARE(v.componentRows.size(), v.formRows[size_t(r)].form->Components.size());
    }
}

void TestProjectCommands::cancelOrMissingFolderChangesNothing() {
    m_view->path = QStringLiteral("typed");
    m_view->browseAnswer.reset();
    QVERIFY(RunCommand(*m_view, [&] { ScanProject(*m_view, m_rules, m_records); }));
    QCOMPARE(m_view->path, QStringLiteral("typed"));
    QVERIFY(m_view->formRows.empty());
    QVERIFY(m_view->statusTexts.isEmpty());

    // A folder that does not exist only changes the path box.
    scan(m_dir->filePath(QStringLiteral("gone")));
    QCOMPARE(m_view->path, m_dir->filePath(QStringLiteral("gone")));
    QVERIFY(m_view->formRows.empty());
    QVERIFY(m_view->statusTexts.isEmpty());
}

void TestProjectCommands::secondScanReplacesFirst() {
    scan(m_project);
    QCOMPARE(m_records.size(), size_t(4));
    const QString other = m_dir->filePath(QStringLiteral("other"));
    QVERIFY(copyTree(m_project + QStringLiteral("/Sub"), other));
    scan(other);
    QCOMPARE(m_records.size(), size_t(1));
    QCOMPARE(m_view->formRows.size(), size_t(2));
    QCOMPARE(m_view->componentRows.size(), size_t(3));
}

void TestProjectCommands::emptyProject() {
    const QString empty = m_dir->filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty + QStringLiteral("/Deep")));
    scan(empty);
    QCOMPARE(m_view->formRows.size(), size_t(1));
    QVERIFY(m_view->componentRows.empty());
    QVERIFY(m_records.empty());
}

void TestProjectCommands::scanPassesOverFormsItCannotRead() {
    // Once the first form is kept, the form files not yet read disappear.
    QStringList removed;
    m_view->onYield = [&] {
        if (m_view->formRows.size() < 2)
            return;
        QDirIterator it(m_project, {QStringLiteral("*.dfm")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFile::remove(path))
                removed.append(project::relativePath(m_project, path));
        }
        m_view->onYield = nullptr;
    };
    // The scan goes on past them, and the note after it names each one.
    scan(m_project);
    QVERIFY(m_view->errors.isEmpty());
    QVERIFY(!removed.isEmpty());
    QCOMPARE(m_view->informations.size(), 1);
    const QString note = m_view->informations[0];
    QVERIFY2(note.startsWith(QStringLiteral("提示:|以下文件夹或文件没有扫描")), qPrintable(note));
    // Every form file removed but the one already read, in Chinese, with
    // the file and the system's reason.
    const QStringList lines = note.split(u'\n').mid(1);
    QCOMPARE(lines.size(), removed.size() - 1);
    for (const QString& line : lines) {
        QVERIFY2(line.startsWith(QStringLiteral("文件“")), qPrintable(line));
        const QString path = line.mid(3, line.indexOf(u'”') - 3);
        QVERIFY2(removed.contains(QDir::fromNativeSeparators(path)), qPrintable(line));
#ifdef Q_OS_WIN
        QVERIFY2(line.contains(QStringLiteral("”无法读取：")), qPrintable(line));
#else
        QCOMPARE(
            line.mid(line.indexOf(u'”')),
            QStringLiteral("”无法读取：%1").arg(QString::fromLocal8Bit(std::strerror(ENOENT))));
#endif
    }
    // The windows are usable again; the form already kept stays.
    QVERIFY(m_view->mainEnabled);
    QVERIFY(!m_view->statusShown);
    QCOMPARE(m_records.size(), size_t(1));
    QCOMPARE(m_view->formRows.size(), size_t(2));
}

void TestProjectCommands::upgradeAllMatchesExpectedFiles() {
    scan(m_project);
    m_view->tickAll();
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(treeBytes(m_project), treeBytes(fixturePath(QStringLiteral("basic.upgraded"))));
    QVERIFY(m_view->componentRows.empty());
    QCOMPARE(m_view->informations, QStringList{QStringLiteral("提示:|升级完成")});
    QVERIFY(m_view->mainEnabled);
    QVERIFY(!m_view->statusShown);
    QCOMPARE(m_view->statusTexts.at(1), QStringLiteral("正在升级,请稍后..."));
    QVERIFY(m_view->statusTexts.contains(QStringLiteral("正在升级 TMainForm - qryOrders")));
    // Rows of forms stay, and their records no longer hold components.
    QCOMPARE(m_view->formRows.size(), size_t(5));
    for (const auto& record : m_records) {
        QVERIFY(record->Components.empty());
    }
    // Selecting a form whose components are all done shows nothing.
    m_view->selectFormRow(1);
    QVERIFY(m_view->componentRows.empty());
}

void TestProjectCommands::upgradeOneFormLeavesOthers() {
    scan(m_project);
    const auto before = treeBytes(m_project);
    const auto after = treeBytes(fixturePath(QStringLiteral("basic.upgraded")));
    // Tick the rows of the Orders form only.
    for (auto& row : m_view->componentRows)
        row.ticked = row.component->Form->FormClass == "TOrdersForm";
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(m_view->componentRows.size(), size_t(4));
    for (const auto& row : m_view->componentRows)
        QVERIFY(row.component->Form->FormClass != "TOrdersForm");
    auto expected = before;
    for (const char* changed : {"Sub/Orders.dfm", "Sub/Orders.pas"})
        expected[QString::fromLatin1(changed)] = after[QString::fromLatin1(changed)];
    QCOMPARE(treeBytes(m_project), expected);
}

void TestProjectCommands::nothingTicked() {
    // No rows at all: nothing is shown.
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QVERIFY(m_view->informations.isEmpty());

    scan(m_project);
    const auto before = treeBytes(m_project);
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(m_view->informations, QStringList{QStringLiteral("提示:|请选择要升级的组件。")});
    QCOMPARE(m_view->componentRows.size(), size_t(7));
    QCOMPARE(treeBytes(m_project), before);
}

void TestProjectCommands::referencesLeftAfterUpgrade_data() {
    QTest::addColumn<bool>("tickAll");
    QTest::addColumn<bool>("answer");         // to the offer to migrate
    QTest::addColumn<QByteArray>("ruleFile"); // the project's, when not empty
    QTest::newRow("components left: no offer") << false << false << QByteArray();
    QTest::newRow("all upgraded, offer declined") << true << false << QByteArray();
    QTest::newRow("all upgraded, offer taken") << true << true << QByteArray();
    // The rules go into both runs: the migration drops ADODB from Data.pas
    // and takes the property out of Old.dfm's inherited component.
    QTest::newRow("all upgraded, offer taken, rule file")
        << true << true
        << QByteArray("[properties.TADOQuery]\nremove = [\"CommandTimeout\"]\n"
                      "[units]\ndrop = [\"ADODB\"]\n");
}

// Code beyond the components still names the classes: after 升级完成 a
// second note counts them as ado2bexarinth-cli refs does (form files'
// inherited lines included), says how many misbehave at run time, and gives
// each command on a line that does not wrap. Once every component is
// upgraded it offers to migrate them; taken, the migration is what
// ado2bexarinth-cli upgrade -a does, and a last note says what it did.
void TestProjectCommands::referencesLeftAfterUpgrade() {
    QFETCH(bool, tickAll);
    QFETCH(bool, answer);
    QFETCH(QByteArray, ruleFile);
    const QString project = m_dir->filePath(QStringLiteral("left"));
    const QString cliCopy = m_dir->filePath(QStringLiteral("cli"));
    QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("F.dfm"), "object F: TF\r\n  object q: TADOQuery\r\n  end\r\n"
                                  "  object t: TADOTable\r\n  end\r\nend\r\n"},
        {QStringLiteral("F.pas"),
         "unit F;\r\ninterface\r\nuses Forms;\r\ntype\r\n"
         "  TF = class(TForm)\r\n    q: TADOQuery;\r\n    t: TADOTable;\r\n"
         "  end;\r\nimplementation\r\nend.\r\n"},
        {QStringLiteral("Lib/Data.pas"), "unit Data;\r\ninterface\r\nuses ADODB;\r\n"
                                         "procedure Run(Q: TADOQuery; T: TAdoTable);\r\n"
                                         "implementation\r\n{ TADOQuery in a comment }\r\n"
                                         "procedure Run(Q: TADOQuery; T: TAdoTable);\r\n"
                                         "begin (Q as TADODataSet).Open; end;\r\nend.\r\n"},
        {QStringLiteral("Old.dfm"),
         "inherited Old: TOld\r\n  inherited q: TADOQuery\r\n    CommandTimeout = 30\r\n"
         "  end\r\nend\r\n"}};
    if (!ruleFile.isEmpty())
        files.append({QStringLiteral("ado2bexarinth.toml"), ruleFile});
    for (const QString& top : {project, cliCopy}) {
        for (const auto& [name, bytes] : files) {
            QDir().mkpath(QFileInfo(top + u'/' + name).path());
            QFile f(top + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
    scan(project);
    if (tickAll)
        m_view->tickAll();
    else
        m_view->componentRows.back().ticked = true;
    m_view->answer = answer;
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QVERIFY(m_view->errors.isEmpty());
    QCOMPARE(m_view->informations.value(0), QStringLiteral("提示:|升级完成"));

    // As refs counts them: the five in Data.pas, one of them run-time, the
    // inherited line of Old.dfm, and, while it is not upgraded, q's field.
    const QString note = tickAll ? m_view->questions.value(0) : m_view->informations.value(1);
    QCOMPARE(m_view->questions.size(), tickAll ? 1 : 0);
    QVERIFY2(
        note.startsWith(
            QStringLiteral("提示:|<p>工程目录中还有 %1 处代码引用了 ADO 类，分布在 %2 个文件中")
                .arg(tickAll ? 6 : 7)
                .arg(tickAll ? 2 : 3)),
        qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("其中 1 处在运行时会出错")), qPrintable(note));
    for (const char* command : {"ado2bexarinth-cli refs", "ado2bexarinth-cli upgrade -a"})
        QVERIFY2(
            note.contains(QStringLiteral("<p style=\"white-space:pre\">%1 &lt;工程目录&gt;</p>")
                              .arg(QLatin1String(command))),
            qPrintable(note));
    if (!tickAll) {
        QVERIFY(note.endsWith(
            QStringLiteral("还有 1 个组件没有升级；全部组件升级之后才能迁移这些引用。</p>")));
        QCOMPARE(m_view->informations.size(), 2);
        return;
    }
    QVERIFY(note.endsWith(QStringLiteral("<p>是否现在就迁移这些引用？</p>")));
    const auto migratedFiles = treeBytes(project);
    if (!answer) {
        QCOMPARE(m_view->informations.size(), 1);
        QVERIFY(migratedFiles.value(QStringLiteral("Lib/Data.pas")).contains("TADOQuery;"));
        return;
    }
    // What ado2bexarinth-cli upgrade -a gives, and a note of what was done
    // and what was left (the one in the comment is no reference).
    QCOMPARE(m_view->informations.size(), 2);
    QCOMPARE(m_view->informations.at(1),
             QStringLiteral("提示:|已迁移 6 处代码引用，分布在 2 个文件中。\n"
                            "其中 1 处在运行时会出错（as、is、强制类型转换和继承自 ADO 类的类），"
                            "请检查这些代码。"));
    // upgrade -a through the pipeline, with the rules the window used.
    project::FormRecords records;
    project::ScanFolder(cliCopy, m_rules.map, records);
    std::vector<engine::TCompObj*> all = project::componentsToShow(records);
    std::reverse(all.begin(), all.end());
    project::UpgradeInputs inputs(all, cliCopy, m_rules.map, m_rules.rules);
    inputs.allReferences = true;
    project::UpgradePlan plan;
    QVERIFY(project::PlanUpgradeRun(plan, inputs));
    project::WriteUpgradeRun(plan);
    QCOMPARE(migratedFiles, treeBytes(cliCopy));
    const bool rules = !ruleFile.isEmpty();
    QCOMPARE(migratedFiles.value(QStringLiteral("Lib/Data.pas")).contains("ADODB"), !rules);
    QCOMPARE(migratedFiles.value(QStringLiteral("Old.dfm")).contains("CommandTimeout"), !rules);
    QVERIFY(m_view->mainEnabled);
    QVERIFY(!m_view->statusShown);
    QVERIFY(m_view->statusTexts.contains(QStringLiteral("正在迁移代码引用,请稍后...")));
}

void TestProjectCommands::writeFiles(const QString& top,
                                     const QList<std::pair<QString, QByteArray>>& files) {
    for (const auto& [name, bytes] : files) {
        QDir().mkpath(QFileInfo(top + u'/' + name).path());
        QFile f(top + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
}

void TestProjectCommands::referenceSearchCancelled_data() {
    QTest::addColumn<int>("search"); // the search cancelled: 1 after the upgrade, 2 the migration's
    QTest::addColumn<int>("stage");  // 0 searching folders, 1 reading files, 2 once all are read
    QTest::newRow("after the upgrade, searching folders") << 1 << 0;
    QTest::newRow("after the upgrade, reading files") << 1 << 1;
    QTest::newRow("migration, searching folders") << 2 << 0;
    QTest::newRow("migration, reading files") << 2 << 1;
    QTest::newRow("migration, every file read") << 2 << 2;
}

// Both reference searches of the window show their progress in the status
// window with its cancel button, which the component upgrade never offers.
// Cancelled after the upgrade, no note follows; cancelled in the migration,
// nothing is written and a note says so. Either way the windows come back.
void TestProjectCommands::referenceSearchCancelled() {
    QFETCH(int, search);
    QFETCH(int, stage);
    const QString project = m_dir->filePath(QStringLiteral("cancel"));
    writeFiles(
        project,
        {{QStringLiteral("F.dfm"), "object F: TF\r\n  object q: TADOQuery\r\n  end\r\nend\r\n"},
         {QStringLiteral("F.pas"), "unit F;\r\ninterface\r\nuses Forms;\r\ntype\r\n"
                                   "  TF = class(TForm)\r\n    q: TADOQuery;\r\n"
                                   "  end;\r\nimplementation\r\nend.\r\n"},
         {QStringLiteral("Lib/Data.pas"), "unit Data;\r\ninterface\r\nuses ADODB;\r\n"
                                          "procedure Run(Q: TADOQuery);\r\n"
                                          "implementation\r\nend.\r\n"}});
    scan(project);
    m_view->tickAll();
    m_view->answer = true;
    const QString searching = QStringLiteral("正在查找代码引用：已检查 ");
    const QString reading = QStringLiteral("正在查找代码引用：已读取 ");
    int searches = 0;
    int allReadSeen = 0;
    bool offeredOutsideSearch = false;
    QMap<QString, QByteArray> upgraded;
    m_view->onYield = [&] {
        const QString& text = m_view->statusText;
        const bool inSearch = text.startsWith(searching) || text.startsWith(reading);
        offeredOutsideSearch = offeredOutsideSearch || (m_view->cancelOffered && !inSearch);
        if (!inSearch || !m_view->cancelOffered)
            return;
        // A new search starts with the cancel button offered afresh.
        if (text == searching + QStringLiteral("0 个目录项")) {
            ++searches;
            if (searches == 2)
                upgraded = treeBytes(project);
        }
        if (searches != search)
            return;
        // The whole search counted (three files): seen first when the last
        // file is read, then once the search is done.
        const bool allRead = text == reading + QStringLiteral("3/3 个文件");
        allReadSeen += allRead ? 1 : 0;
        if ((stage == 0 && text.startsWith(searching)) ||
            (stage == 1 && text.startsWith(reading)) || (stage == 2 && allReadSeen == 2))
            m_view->cancelClicked = true;
    };
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QVERIFY(m_view->errors.isEmpty());
    QCOMPARE(searches, search);
    QVERIFY(!offeredOutsideSearch);
    QVERIFY(m_view->mainEnabled);
    QVERIFY(!m_view->statusShown);
    QVERIFY(!m_view->cancelOffered);
    QVERIFY(m_view->componentRows.empty());
    if (search == 1) {
        QCOMPARE(m_view->informations, QStringList{QStringLiteral("提示:|升级完成")});
        QVERIFY(m_view->questions.isEmpty());
        return;
    }
    QCOMPARE(m_view->questions.size(), 1);
    QCOMPARE(m_view->informations,
             QStringList({QStringLiteral("提示:|升级完成"),
                          QStringLiteral("提示:|已取消迁移代码引用，没有修改任何文件。")}));
    // The upgrade's run lock was held while the migration searched.
    QVERIFY(upgraded.remove(engine::runLockFileName()) == 1);
    QCOMPARE(treeBytes(project), upgraded);
    QVERIFY(!m_view->statusTexts.contains(QStringLiteral("正在迁移代码引用,请稍后...")));
}

// The reasons the window gives for the files and units it leaves are in
// Chinese, with the names of the files, units and classes they concern.
void TestProjectCommands::reasonsInChinese() {
    const QString project = m_dir->filePath(QStringLiteral("reasons"));
    writeFiles(
        project,
        {{QStringLiteral("ado2bexarinth.toml"),
          "[units]\ndrop = [\"ADODB\"]\nunmapped = [\"TADOBlobStream\"]\n"},
         {QStringLiteral("F.dfm"), "object F: TF\r\n  object q: TADOQuery\r\n  end\r\nend\r\n"},
         {QStringLiteral("F.pas"), "unit F;\r\ninterface\r\nuses Forms, ADODB;\r\ntype\r\n"
                                   "  TF = class(TForm)\r\n    q: TADOQuery;\r\n"
                                   "    s: TADOBlobStream;\r\n"
                                   "  end;\r\nimplementation\r\nend.\r\n"},
         {QStringLiteral("Common.inc"), "var Shared: TADOQuery;\r\n"}});
    scan(project);
    m_view->tickAll();
    m_view->answer = true;
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QVERIFY(m_view->errors.isEmpty());
    // After the upgrade: F.pas keeps ADODB, which TADOBlobStream needs.
    const QString kept = QStringLiteral(
        "以下文件仍需要规则文件要删除的单元，保留在 uses 子句中：\nF.pas：ADODB：代码中仍使用 "
        "TADOBlobStream");
    QCOMPARE(m_view->informations.value(0), QStringLiteral("提示:|升级完成\n") + kept);
    // After the migration: the include file is left as it is. F.pas, which
    // the migration does not write, is not named again.
    QCOMPARE(m_view->informations.size(), 2);
    QVERIFY2(m_view->informations.at(1).endsWith(
                 QStringLiteral("以下文件中的引用无法确定如何迁移，保持原样：\nCommon.inc："
                                "工程中没有能找到的单元或程序用 {$I} 或 {$INCLUDE} 包含它；"
                                "包含它的文件需要 BexarinthUnit")),
             qPrintable(m_view->informations.at(1)));
}

// Every kind of reason has a Chinese text of its own, which names the unit
// or class the reason names; none is left in English.
void TestProjectCommands::everyReasonHasChineseText() {
    using Kind = engine::LeftReason::Kind;
    QSet<QString> texts;
    for (int k = int(Kind::None) + 1; k <= int(Kind::ConditionalInClause); ++k) {
        const engine::LeftReason reason{Kind(k), "Unit\xe9", "detail"};
        const QString text = leftReasonText(reason);
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(k)));
        QVERIFY2(std::any_of(text.begin(), text.end(),
                             [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() < 0xa000; }),
                 qPrintable(text));
        const QString english = QString::fromLatin1(engine::englishText(reason));
        QVERIFY2(!text.contains(QStringLiteral("detail")), qPrintable(text));
        // A name the English gives, the Chinese gives too, as the window
        // shows names (Latin-1 where they are not UTF-8).
        QCOMPARE(text.contains(QStringLiteral("Unit\u00e9")),
                 english.contains(QStringLiteral("Unit\u00e9")));
        texts.insert(text);
    }
    QCOMPARE(texts.size(), int(Kind::ConditionalInClause));
    QVERIFY(leftReasonText(engine::LeftReason()).isEmpty());
}

// While another run holds the project, the window's upgrade is refused
// before it writes anything, in Chinese, naming that run.
void TestProjectCommands::upgradeRefusedWhileAnotherRunHolds() {
    scan(m_project);
    const auto before = treeBytes(m_project);
    engine::RunLock other;
    engine::LockHolder holder;
    QString reason;
    QCOMPARE(other.tryLock(m_project, &holder, &reason), engine::RunLock::Taken);
    m_view->tickAll();
    QVERIFY(!RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(m_view->errors,
             QStringList{
                 QStringLiteral("另一个程序正在升级工程目录“%1”（%2，进程 %3，主机 %4），"
                                "请等它结束后再试。")
                     .arg(QDir::toNativeSeparators(m_project), QCoreApplication::applicationName())
                     .arg(QCoreApplication::applicationPid())
                     .arg(QSysInfo::machineHostName())});
    auto now = treeBytes(m_project);
    now.remove(engine::runLockFileName()); // the other run's
    QCOMPARE(now, before);
    QCOMPARE(m_view->componentRows.size(), size_t(7));
    QVERIFY(m_view->mainEnabled);
    QVERIFY(!m_view->statusShown);
}

void TestProjectCommands::readOnlyUnitEndsRun() {
    scan(m_project);
    const QString unit = m_project + QStringLiteral("/Main.pas");
    QVERIFY(QFile::setPermissions(unit, QFile::ReadOwner | QFile::ReadGroup));
    const auto before = treeBytes(m_project);
    m_view->tickAll();
    QVERIFY(!RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(m_view->errors, QStringList{QStringLiteral("无法写入文件“%1”：文件是只读的。")
                                             .arg(QDir::toNativeSeparators(unit))});
    QVERIFY(m_view->mainEnabled);
    QVERIFY(!m_view->statusShown);
    QVERIFY(m_view->informations.isEmpty());
    // The main form's two files keep their bytes, and its rows stay ticked
    // in the list while its record still holds them.
    const auto now = treeBytes(m_project);
    QCOMPARE(now[QStringLiteral("Main.dfm")], before[QStringLiteral("Main.dfm")]);
    QCOMPARE(now[QStringLiteral("Main.pas")], before[QStringLiteral("Main.pas")]);
    int mainRows = 0;
    for (const auto& row : m_view->componentRows) {
        QVERIFY(row.ticked);
        if (row.component->Form->FormClass == "TMainForm")
            ++mainRows;
    }
    QCOMPARE(mainRows, 2);

    // Once the file can be written, a second run finishes the job.
    QVERIFY(QFile::setPermissions(unit, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(treeBytes(m_project), treeBytes(fixturePath(QStringLiteral("basic.upgraded"))));
    QVERIFY(m_view->componentRows.empty());
}

void TestProjectCommands::fileChangedSinceScanEndsRun() {
    scan(m_project);
    const QString form = m_project + QStringLiteral("/Sub/Orders.dfm");
    QFile f(form);
    QVERIFY(f.open(QIODevice::Append));
    f.write("\n");
    f.close();
    const auto before = treeBytes(m_project);
    for (auto& row : m_view->componentRows)
        row.ticked = row.component->Form->FormClass == "TOrdersForm";
    QVERIFY(!RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(
        m_view->errors,
        QStringList{QStringLiteral("无法写入文件“%1”：文件在读取之后已被修改，请重新扫描工程目录。")
                        .arg(QDir::toNativeSeparators(form))});
    QCOMPARE(treeBytes(m_project), before);
    QCOMPARE(m_view->componentRows.size(), size_t(7));
}

void TestProjectCommands::faultDuringRun_data() {
    QTest::addColumn<engine::SaveStep>("step");
    QTest::addColumn<QString>("file");
    using S = engine::SaveStep;
    for (const char* file : {"Main.dfm", "Main.pas"}) {
        QTest::addRow("%s: create", file) << S::CreateTemporary << QString::fromLatin1(file);
        QTest::addRow("%s: write", file) << S::Write << QString::fromLatin1(file);
        QTest::addRow("%s: flush", file) << S::Flush << QString::fromLatin1(file);
        QTest::addRow("%s: replace", file) << S::Replace << QString::fromLatin1(file);
    }
}

void TestProjectCommands::faultDuringRun() {
    QFETCH(engine::SaveStep, step);
    QFETCH(QString, file);
    scan(m_project);
    const auto before = treeBytes(m_project);
    const auto after = treeBytes(fixturePath(QStringLiteral("basic.upgraded")));
    const QString failing = m_project + u'/' + file;
    engine::setSaveFaultHook([&](engine::SaveStep s, const QString& path) {
        return s == step && path == failing ? QStringLiteral("No space left on device") : QString();
    });
    auto clearHook = qScopeGuard([] { engine::setSaveFaultHook({}); });
    m_view->tickAll();
    QVERIFY(!RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(m_view->errors,
             QStringList{QStringLiteral("无法写入文件“%1”：No space left on device。")
                             .arg(QDir::toNativeSeparators(failing))});
    // Every file holds its old or its new bytes, and the forms still listed
    // are exactly those not wholly written.
    const auto now = treeBytes(m_project);
    QCOMPARE(now.keys(), before.keys());
    QSet<QString> listed;
    for (const auto& row : m_view->componentRows)
        listed.insert(QFileInfo(row.component->Form->FormFile).completeBaseName());
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        QVERIFY2(it.value() == before[it.key()] || it.value() == after[it.key()],
                 qPrintable(it.key()));
        const bool done = it.value() == after[it.key()] && before[it.key()] != after[it.key()];
        if (done && !it.key().startsWith(QStringLiteral("Main.")))
            QVERIFY(!listed.contains(QFileInfo(it.key()).completeBaseName()));
    }
    QVERIFY(listed.contains(QStringLiteral("Main")));
    // The form file is renamed last: only its failed rename leaves the unit new.
    QCOMPARE(now[QStringLiteral("Main.dfm")], before[QStringLiteral("Main.dfm")]);
    const bool unitNew = step == engine::SaveStep::Replace && file == QLatin1String("Main.dfm");
    QCOMPARE(now[QStringLiteral("Main.pas")],
             (unitNew ? after : before)[QStringLiteral("Main.pas")]);

    // With the fault gone, a second run finishes the job.
    engine::setSaveFaultHook({});
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    QCOMPARE(treeBytes(m_project), after);
    QVERIFY(m_view->componentRows.empty());
}

void TestProjectCommands::ruleFileOfTheProject() {
    const QString project = m_dir->filePath(QStringLiteral("rules"));
    QVERIFY(copyTree(fixturePath(QStringLiteral("rules")), project));
    const QString ruleFile = project + QStringLiteral("/ado2bexarinth.toml");
    QVERIFY(QFile::copy(fixturePath(QStringLiteral("rules.toml")), ruleFile));
    scan(project);
    // The status bar says which rule file the scan used, with no box to
    // click away after every scan, and the lists show the class it adds.
    QVERIFY(m_view->informations.isEmpty());
    QCOMPARE(m_view->statusBar, QStringLiteral("已使用规则文件“%1”：映射中共 6 个类，4 条属性规则，"
                                               "1 个要删除的单元。")
                                    .arg(QDir::toNativeSeparators(ruleFile)));
    QCOMPARE(m_view->componentRows.size(), size_t(3));
    const engine::TCompObj* command = m_view->componentRows.at(2).component;
    QCOMPARE(command->ComponentClass, QByteArray("TADOCommand"));
    QCOMPARE(command->TargetClass, QByteArray("TBexarinthCommand"));

    m_view->tickAll();
    QVERIFY(RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); }));
    const QMap<QString, QByteArray> after = treeBytes(project);
    QCOMPARE(
        after.value(QStringLiteral("Main.dfm")),
        treeBytes(fixturePath(QStringLiteral("rules.upgraded"))).value(QStringLiteral("Main.dfm")));
    QVERIFY(!after.value(QStringLiteral("Main.pas")).contains("ADODB"));
}

void TestProjectCommands::refusedRuleFileReadsNothing() {
    QFile f(m_project + QStringLiteral("/ado2bexarinth.toml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[classes]\nTADOCommand = \"T B\"\n");
    f.close();
    m_view->browseAnswer = m_project;
    QVERIFY(!RunCommand(*m_view, [&] { ScanProject(*m_view, m_rules, m_records); }));
    QCOMPARE(m_view->errors,
             QStringList{QStringLiteral("规则文件有误：%1:2:15: the target class \"T B\" is not an "
                                        "identifier。")
                             .arg(QDir::toNativeSeparators(f.fileName()))});
    QVERIFY(m_records.empty());
    QVERIFY(m_view->statusTexts.isEmpty());
}

void TestProjectCommands::everyFailureReported_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("report");
    QTest::newRow("a fault of the program")
        << 0 << QStringLiteral("命令失败：two different edits of the same bytes。");
    QTest::newRow("memory run out") << 1 << QStringLiteral("内存不足，命令已停止。");
    QTest::newRow("not an exception") << 2 << QStringLiteral("命令因未知原因失败。");
}

// Whatever a command raises, not only the program's own failures, ends it
// with the standard error report, and the window goes on.
void TestProjectCommands::everyFailureReported() {
    QFETCH(int, kind);
    QFETCH(QString, report);
    const bool done = RunCommand(*m_view, [kind] {
        if (kind == 0)
            throw std::logic_error("two different edits of the same bytes");
        if (kind == 1)
            throw std::bad_alloc();
        throw 42;
    });
    QVERIFY(!done);
    QCOMPARE(m_view->errors, QStringList{report});
}

QTEST_GUILESS_MAIN(TestProjectCommands)
#include "test_projectcommands.moc"
