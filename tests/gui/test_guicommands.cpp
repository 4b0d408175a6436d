// The project scan and the upgrade run driven through the main window, with
// the folder browser and the message boxes answered by the test, on copies of
// the fixture project.

#include "guitest.h"
#include "rawfiles.h"

#include "engine/disk/fileaccess.h" // ADO2B_FILEACCESS_POSIX
#include "project/formsearch.h"
#include "project/referencesearch.h"

#include <QTemporaryDir>
#include <algorithm>

using guitest::columnTexts;
using guitest::fixture;
using guitest::snapshot;

namespace {

const QString kTitle = QStringLiteral("Ado升级Bexarinth辅助工具");
const QString kNote = QStringLiteral("提示:");
const QString kSearching = QStringLiteral("正在查找代码引用：");

// What the scan of the fixture project 'basic' shows for each form file.
struct FormFacts {
    QString path; // as the form file search gives it
    QString caption;
    QList<QStringList> rows; // caption, class, target
};

const QList<FormFacts> kForms = {
    {QStringLiteral("Main.dfm"),
     QStringLiteral("TMainForm"),
     {{"ADOConnection1(TMainForm)", "TADOConnection", "TBexarinthConnection"},
      {"qryOrders(TMainForm)", "TADOQuery", "TBexarinthQuery"}}},
    {QStringLiteral("Sub/Orders.dfm"),
     QStringLiteral("TOrdersForm"),
     {{"tblOrders(TOrdersForm)", "TADOTable", "TBexarinthTable"},
      {"spCalc(TOrdersForm)", "TADOStoredProc", "TBexarinthStoredProc"},
      {"dsMain(TOrdersForm)", "TADODataSet", "TBexarinthDataSet"}}},
    // An inherited form takes its class from its first line too.
    {QStringLiteral("Inherited.dfm"),
     QStringLiteral("TChild"),
     {{"qryChild(TChild)", "TADOQuery", "TBexarinthQuery"}}},
    // No unit file beside it.
    {QStringLiteral("NoUnit.dfm"),
     QStringLiteral("TNoUnitForm"),
     {{"qryLonely(TNoUnitForm)", "TADOQuery", "TBexarinthQuery"}}},
    // Sub/Deep/Plain.dfm holds no ADO component.
};

QString unitOf(const QString& formPath) {
    return formPath.chopped(4) + QStringLiteral(".pas");
}

QString nameOfRow(const QString& caption) {
    return caption.left(caption.indexOf(u'('));
}

} // namespace

class TestGuiCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scanListsFormsAndComponents();
    void browserWithoutScan_data();
    void browserWithoutScan();
    void secondScanReplacesFirst_data();
    void secondScanReplacesFirst();
    void selectionShowsComponents();
    void selectAllTicksEveryRow();
    void rowTooltipsTellFormsApart();
    void rowTooltipsShowNamesNotValidUtf8();
    void upgrade_data();
    void upgrade();
    void nothingTickedShowsNote();
    void referenceSearchCancelledByClick();
    void unreadableFormFileIsNamedAfterScan();
    void readOnlyFileEndsRun_data();
    void readOnlyFileEndsRun();
    void closeRefusedWhileRunning_data();
    void closeRefusedWhileRunning();

private:
    // The forms the scan keeps, in the order the form file search finds them.
    QList<FormFacts> keptForms() const;
    QList<QStringList> allRows(const QList<FormFacts>& forms) const;
    QList<QStringList> shownRows() const;
    void verifyScanned(const QList<FormFacts>& forms);
    void clickFormRow(int row);
    void tick(const QStringList& names);
    // The files of the project: those of the forms in upgraded as in the
    // fully upgraded fixture, the others as in the fixture project.
    QMap<QString, QByteArray> expectedFiles(const QStringList& upgraded) const;

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    std::unique_ptr<guitest::Windows> m_windows;
};

void TestGuiCommands::init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_root = m_tmp->filePath(QStringLiteral("basic"));
    QVERIFY(guitest::copyProject(fixture(QStringLiteral("basic")), m_root));
    m_windows = std::make_unique<guitest::Windows>();
}

void TestGuiCommands::cleanup() {
    m_windows.reset();
    m_tmp.reset();
}

QList<FormFacts> TestGuiCommands::keptForms() const {
    QStringList found;
    project::FindFormFiles(m_root, found);
    QList<FormFacts> kept;
    for (const QString& path : found) {
        for (const FormFacts& form : kForms) {
            if (form.path == path)
                kept.append(form);
        }
    }
    return kept;
}

QList<QStringList> TestGuiCommands::allRows(const QList<FormFacts>& forms) const {
    QList<QStringList> rows;
    for (const FormFacts& form : forms)
        rows += form.rows;
    return rows;
}

QList<QStringList> TestGuiCommands::shownRows() const {
    const QTreeWidget* list = MainForm->LV_Compments;
    QList<QStringList> rows;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        rows.append({item->text(0), item->text(1), item->text(2)});
    }
    return rows;
}

void TestGuiCommands::verifyScanned(const QList<FormFacts>& forms) {
    QTreeWidget* list = MainForm->LV_Forms;
    QStringList captions{QStringLiteral("所有")};
    for (const FormFacts& form : forms)
        captions.append(form.caption);
    QCOMPARE(columnTexts(list, 0), captions);
    QCOMPARE(MainForm->FormRecords.size(), size_t(forms.size()));
    const QImage all = MainForm->ImageList1.at(0).pixmap(16, 16).toImage();
    const QImage form = MainForm->ImageList1.at(1).pixmap(16, 16).toImage();
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = list->topLevelItem(r);
        QCOMPARE(item->icon(0).pixmap(16, 16).toImage(), r == 0 ? all : form);
        engine::TFormObj* record = TMainForm::formOfRow(item);
        if (r == 0) {
            QVERIFY(record == nullptr);
            continue;
        }
        QCOMPARE(record, MainForm->FormRecords.at(size_t(r - 1)).get());
        QCOMPARE(record->FormFile, m_root + u'/' + forms.at(r - 1).path);
    }
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>{list->topLevelItem(0)});

    QCOMPARE(shownRows(), allRows(forms));
    const QTreeWidget* components = MainForm->LV_Compments;
    int r = 0;
    for (const auto& record : MainForm->FormRecords) {
        for (const auto& pair : record->Components) {
            const QTreeWidgetItem* item = components->topLevelItem(r++);
            QCOMPARE(TMainForm::componentOfRow(item), pair.second.get());
            QCOMPARE(item->checkState(0), Qt::Unchecked);
        }
    }
    QCOMPARE(MainForm->btnDoUpgrade->isEnabled(), !forms.isEmpty());
    QVERIFY(MainForm->isEnabled());
    QVERIFY(FormStatus->isHidden());
}

void TestGuiCommands::clickFormRow(int row) {
    QTreeWidget* list = MainForm->LV_Forms;
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestGuiCommands::tick(const QStringList& names) {
    if (names == QStringList{QStringLiteral("*")}) {
        QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
        return;
    }
    QTreeWidget* list = MainForm->LV_Compments;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        if (names.contains(nameOfRow(list->topLevelItem(r)->text(0))))
            list->topLevelItem(r)->setCheckState(0, Qt::Checked);
    }
}

QMap<QString, QByteArray> TestGuiCommands::expectedFiles(const QStringList& upgraded) const {
    QMap<QString, QByteArray> files = snapshot(fixture(QStringLiteral("basic")));
    const QMap<QString, QByteArray> done = snapshot(fixture(QStringLiteral("basic.upgraded")));
    for (const QString& form : upgraded) {
        for (const QString& file : {form, unitOf(form)}) {
            if (files.contains(file))
                files[file] = done.value(file);
        }
    }
    return files;
}

void TestGuiCommands::scanListsFormsAndComponents() {
    // At every yield of the scan: the status window in front with its text,
    // the main window disabled.
    QStringList seen;
    MainForm->AfterYield = [&seen] {
        seen.append(QStringLiteral("%1|%2|%3")
                        .arg(FormStatus->isVisible())
                        .arg(MainForm->isEnabled())
                        .arg(FormStatus->statusText()));
    };
    m_windows->scan(m_root);
    QCOMPARE(m_windows->browserStarts, QStringList{QString()});
    QCOMPARE(MainForm->edProjectPath->text(), m_root);
    verifyScanned(keptForms());
    QVERIFY(!seen.isEmpty());
    seen.removeDuplicates();
    QCOMPARE(seen, QStringList{QStringLiteral("1|0|正在扫描窗体文件,请稍后...")});
    QVERIFY(m_windows->informations.isEmpty());
    QVERIFY(m_windows->errors.isEmpty());
}

void TestGuiCommands::browserWithoutScan_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("folder that does not exist") << false;
}

void TestGuiCommands::browserWithoutScan() {
    QFETCH(bool, cancel);
    m_windows->scan(m_root);
    QTreeWidget* forms = MainForm->LV_Forms;
    clickFormRow(1);
    MainForm->LV_Compments->topLevelItem(0)->setCheckState(0, Qt::Checked);
    const QStringList formCaptions = columnTexts(forms, 0);
    const QList<QStringList> rows = shownRows();
    std::vector<engine::TFormObj*> records;
    for (const auto& record : MainForm->FormRecords)
        records.push_back(record.get());
    bool yielded = false;
    MainForm->AfterYield = [&yielded] { yielded = true; };

    // The path box can be typed into; it says where the browser opens.
    MainForm->edProjectPath->clear();
    QTest::keyClicks(MainForm->edProjectPath, QStringLiteral("typed"));
    const QString missing = m_tmp->filePath(QStringLiteral("missing"));
    m_windows->browserAnswer = cancel ? std::nullopt : std::optional<QString>(missing);
    QTest::mouseClick(MainForm->btnSelectProject, Qt::LeftButton);

    QCOMPARE(m_windows->browserStarts.last(), QStringLiteral("typed"));
    QCOMPARE(MainForm->edProjectPath->text(), cancel ? QStringLiteral("typed") : missing);
    QCOMPARE(columnTexts(forms, 0), formCaptions);
    QCOMPARE(forms->currentItem(), forms->topLevelItem(1));
    QCOMPARE(shownRows(), rows);
    QCOMPARE(MainForm->LV_Compments->topLevelItem(0)->checkState(0), Qt::Checked);
    std::vector<engine::TFormObj*> after;
    for (const auto& record : MainForm->FormRecords)
        after.push_back(record.get());
    QCOMPARE(after, records);
    QVERIFY(!yielded);
    QVERIFY(FormStatus->isHidden());
    QVERIFY(MainForm->isEnabled());
    QVERIFY(m_windows->errors.isEmpty());
}

void TestGuiCommands::secondScanReplacesFirst_data() {
    QTest::addColumn<QString>("second"); // folder inside the temporary folder
    QTest::addColumn<bool>("sameProject");
    QTest::newRow("the same project") << "basic" << true;
    QTest::newRow("no ADO component") << "plain" << false;
    QTest::newRow("no form file") << "empty" << false;
}

void TestGuiCommands::secondScanReplacesFirst() {
    QFETCH(QString, second);
    QFETCH(bool, sameProject);
    const QString deep = fixture(QStringLiteral("basic/Sub/Deep"));
    QVERIFY(guitest::copyProject(deep, m_tmp->filePath(QStringLiteral("plain"))));
    QVERIFY(QDir(m_tmp->path()).mkdir(QStringLiteral("empty")));

    m_windows->scan(m_root);
    clickFormRow(2);
    QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
    m_windows->scan(m_tmp->filePath(second));

    QCOMPARE(m_windows->browserStarts.last(), m_root);
    QCOMPARE(MainForm->edProjectPath->text(), m_tmp->filePath(second));
    verifyScanned(sameProject ? keptForms() : QList<FormFacts>());
}

void TestGuiCommands::selectionShowsComponents() {
    m_windows->scan(m_root);
    const QList<FormFacts> forms = keptForms();
    for (int r = 1; r <= forms.size(); ++r) {
        clickFormRow(r);
        QCOMPARE(shownRows(), forms.at(r - 1).rows);
        QVERIFY(MainForm->btnDoUpgrade->isEnabled());
    }
    // The list is refilled at every selection, its ticks lost.
    QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
    clickFormRow(0);
    QCOMPARE(shownRows(), allRows(forms));
    for (int r = 0; r < MainForm->LV_Compments->topLevelItemCount(); ++r)
        QCOMPARE(MainForm->LV_Compments->topLevelItem(r)->checkState(0), Qt::Unchecked);

    // No row selected: the components list stays as it was.
    clickFormRow(1);
    QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
    MainForm->LV_Forms->clearSelection();
    QVERIFY(MainForm->LV_Forms->selectedItems().isEmpty());
    QCOMPARE(shownRows(), forms.at(0).rows);
    QCOMPARE(MainForm->LV_Compments->topLevelItem(0)->checkState(0), Qt::Checked);
    QVERIFY(MainForm->btnDoUpgrade->isEnabled());
}

void TestGuiCommands::selectAllTicksEveryRow() {
    // On an empty list it does nothing.
    QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
    QCOMPARE(MainForm->LV_Compments->topLevelItemCount(), 0);

    m_windows->scan(m_root);
    const QList<FormFacts> forms = keptForms();
    for (const int row : {0, 2}) {
        clickFormRow(row);
        QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
        QCOMPARE(shownRows(), row == 0 ? allRows(forms) : forms.at(row - 1).rows);
        for (int r = 0; r < MainForm->LV_Compments->topLevelItemCount(); ++r)
            QCOMPARE(MainForm->LV_Compments->topLevelItem(r)->checkState(0), Qt::Checked);
    }
    QVERIFY(m_windows->informations.isEmpty());
}

// The tooltip of a component row.
static QString componentTip(const QString& form, int line, const QString& unit) {
    return QStringLiteral("窗体文件：%1\n行：%2\n单元文件：%3")
        .arg(QDir::toNativeSeparators(form))
        .arg(line)
        .arg(QDir::toNativeSeparators(unit));
}

void TestGuiCommands::rowTooltipsTellFormsApart() {
    m_windows->scan(m_root);
    // The path box may change after the scan; the paths stay relative to
    // the folder scanned.
    MainForm->edProjectPath->setText(QStringLiteral("elsewhere"));
    const QList<FormFacts> forms = keptForms();
    const QTreeWidget* formList = MainForm->LV_Forms;
    QVERIFY(formList->topLevelItem(0)->toolTip(0).isEmpty());
    for (int r = 1; r <= forms.size(); ++r) {
        const FormFacts& facts = forms.at(r - 1);
        QCOMPARE(formList->topLevelItem(r)->toolTip(0), QDir::toNativeSeparators(facts.path));
        clickFormRow(r);
        const engine::TFormObj* form = TMainForm::formOfRow(formList->topLevelItem(r));
        const QString unit = QFileInfo::exists(m_root + u'/' + unitOf(facts.path))
                                 ? unitOf(facts.path)
                                 : QStringLiteral("无");
        const QTreeWidget* components = MainForm->LV_Compments;
        QCOMPARE(components->topLevelItemCount(), int(form->Components.size()));
        for (int c = 0; c < components->topLevelItemCount(); ++c) {
            const QTreeWidgetItem* row = components->topLevelItem(c);
            const QString tip =
                componentTip(facts.path, int(TMainForm::componentOfRow(row)->LineIndex + 1), unit);
            for (int column = 0; column < 3; ++column)
                QCOMPARE(row->toolTip(column), tip);
        }
    }
    // Lines count from 1: the first component of Sub/Orders.dfm stands on
    // its second line.
    clickFormRow(0);
    const QList<QTreeWidgetItem*> orders = MainForm->LV_Compments->findItems(
        QStringLiteral("tblOrders(TOrdersForm)"), Qt::MatchExactly);
    QCOMPARE(orders.size(), 1);
    QCOMPARE(orders.first()->toolTip(0),
             componentTip(QStringLiteral("Sub/Orders.dfm"), 2, QStringLiteral("Sub/Orders.pas")));
}

void TestGuiCommands::rowTooltipsShowNamesNotValidUtf8() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access sees a name's bytes; Qt's passes over a name it cannot "
          "spell back");
#endif
    // A folder (窗体) and a form (主窗体) named in GBK: the tooltips show
    // each byte of those names as the list shows names from a form file.
    const QByteArray top = QFile::encodeName(m_tmp->filePath(QStringLiteral("gbk")));
    const QByteArray form = "\xb4\xb0\xcc\xe5/\xd6\xf7\xb4\xb0\xcc\xe5";
    QVERIFY(rawfiles::writeFile(top + '/' + form + ".dfm",
                                "object F: TF\r\n  object q: TADOQuery\r\n  end\r\nend\r\n"));
    QVERIFY(rawfiles::writeFile(top + '/' + form + ".pas", "unit U;\r\n"));
    const auto cleanUp = qScopeGuard([&] { QVERIFY(rawfiles::removeTree(top)); });

    m_windows->scan(QFile::decodeName(top));
    QVERIFY(m_windows->errors.isEmpty());
    QCOMPARE(MainForm->LV_Forms->topLevelItemCount(), 2);
    QCOMPARE(MainForm->LV_Forms->topLevelItem(1)->toolTip(0), QString::fromLatin1(form + ".dfm"));
    QCOMPARE(
        MainForm->LV_Compments->topLevelItem(0)->toolTip(0),
        componentTip(QString::fromLatin1(form + ".dfm"), 2, QString::fromLatin1(form + ".pas")));
}

void TestGuiCommands::upgrade_data() {
    QTest::addColumn<QString>("selectForm"); // form path; empty for "所有"
    QTest::addColumn<QStringList>("ticked"); // component names; "*" presses "选择全部"
    QTest::addColumn<QStringList>("upgraded");
    QTest::addColumn<bool>("partialMain"); // Main as in the fixture gui-partial

    QTest::newRow("two forms") << QString()
                               << QStringList{"ADOConnection1", "qryOrders", "tblOrders", "spCalc",
                                              "dsMain"}
                               << QStringList{"Main.dfm", "Sub/Orders.dfm"} << false;
    QTest::newRow("one component of a form")
        << QString() << QStringList{"qryOrders"} << QStringList() << true;
    QTest::newRow("inherited form and form without unit")
        << QString() << QStringList{"qryChild", "qryLonely"}
        << QStringList{"Inherited.dfm", "NoUnit.dfm"} << false;
    QTest::newRow("every row") << QString() << QStringList{"*"}
                               << QStringList{"Main.dfm", "Sub/Orders.dfm", "Inherited.dfm",
                                              "NoUnit.dfm"}
                               << false;
    QTest::newRow("one form selected") << QStringLiteral("Sub/Orders.dfm") << QStringList{"*"}
                                       << QStringList{"Sub/Orders.dfm"} << false;
}

void TestGuiCommands::upgrade() {
    QFETCH(QString, selectForm);
    QFETCH(QStringList, ticked);
    QFETCH(QStringList, upgraded);
    QFETCH(bool, partialMain);

    m_windows->scan(m_root);
    const QList<FormFacts> forms = keptForms();
    QList<QStringList> rows = allRows(forms);
    for (int f = 0; f < forms.size(); ++f) {
        if (forms.at(f).path == selectForm) {
            clickFormRow(f + 1);
            rows = forms.at(f).rows;
        }
    }
    tick(ticked);

    // What the run is expected to do: the ticked rows from the last up, and
    // their forms written in that order, each once.
    QStringList statusTexts;
    QStringList writeOrder;
    QList<QStringList> remaining;
    for (qsizetype r = rows.size() - 1; r >= 0; --r) {
        const QString name = nameOfRow(rows.at(r).at(0));
        if (ticked != QStringList{QStringLiteral("*")} && !ticked.contains(name)) {
            remaining.prepend(rows.at(r));
            continue;
        }
        for (const FormFacts& form : forms) {
            if (form.rows.contains(rows.at(r))) {
                statusTexts.append(QStringLiteral("正在升级 %1 - %2").arg(form.caption, name));
                if (!writeOrder.contains(form.path))
                    writeOrder.append(form.path);
            }
        }
    }

    // At each yield: what the windows show and which files have changed.
    const QMap<QString, QByteArray> before = snapshot(m_root);
    QStringList seenTexts;
    QList<QMap<QString, QByteArray>> states{before};
    bool alwaysBusy = true;
    MainForm->AfterYield = [&] {
        seenTexts.append(FormStatus->statusText());
        alwaysBusy = alwaysBusy && FormStatus->isVisible() && !MainForm->isEnabled();
        states.append(snapshot(m_root));
    };
    QTest::mouseClick(MainForm->btnDoUpgrade, Qt::LeftButton);
    states.append(snapshot(m_root));

    QMap<QString, QByteArray> expected = expectedFiles(upgraded);
    if (partialMain) {
        for (const QString file : {"Main.dfm", "Main.pas"})
            expected[file] = guitest::readBytes(fixture(QStringLiteral("gui-partial/")) + file);
    }
    QCOMPARE(snapshot(m_root), expected);
    // 升级完成, and a second note while the project still holds references
    // (the fixture's units name the classes only in the fields of
    // components): while components are left, it says so and offers nothing.
    const project::ReferenceSearch search = project::FindReferences(m_root, engine::TUpgradeMap());
    const qsizetype left = search.references;
    const qsizetype searchedFiles = search.filesSearched;
    const bool componentsLeft = !project::componentsToShow(MainForm->FormRecords).empty();
    QCOMPARE(m_windows->informations.value(0), kNote + QStringLiteral("|升级完成"));
    QCOMPARE(m_windows->informations.size(), left > 0 && componentsLeft ? 2 : 1);
    QCOMPARE(m_windows->questions.size(), left > 0 && !componentsLeft ? 1 : 0);
    if (left > 0 && componentsLeft)
        QVERIFY(m_windows->informations.at(1).startsWith(
            kNote + QStringLiteral("|<p>工程目录中还有 %1 处").arg(left)));
    QVERIFY(m_windows->errors.isEmpty());
    QCOMPARE(shownRows(), remaining);
    // After the run, the search for the references left shows its progress
    // in the same status window.
    const qsizetype searchFrom =
        std::find_if(seenTexts.cbegin(), seenTexts.cend(),
                     [](const QString& t) { return t.startsWith(kSearching); }) -
        seenTexts.cbegin();
    QVERIFY(searchFrom < seenTexts.size());
    for (qsizetype i = searchFrom; i < seenTexts.size(); ++i)
        QVERIFY2(seenTexts.at(i).startsWith(kSearching), qPrintable(seenTexts.at(i)));
    QCOMPARE(seenTexts.mid(searchFrom).last(),
             QStringLiteral("正在查找代码引用：已读取 %1/%1 个文件").arg(searchedFiles));
    QCOMPARE(seenTexts.first(searchFrom), statusTexts);
    QVERIFY(alwaysBusy);
    QVERIFY(FormStatus->isHidden());
    QVERIFY(MainForm->isEnabled());
    QVERIFY(MainForm->btnDoUpgrade->isEnabled());

    // Each form's files change once, both together, in the order of writing.
    // Forms written between the same two yields may be seen in either order.
    QStringList written;
    for (qsizetype s = 1; s < states.size(); ++s) {
        const qsizetype step = written.size();
        for (const FormFacts& form : forms) {
            QStringList changed;
            for (const QString& file : {form.path, unitOf(form.path)}) {
                if (states.at(s).value(file) != states.at(s - 1).value(file))
                    changed.append(file);
            }
            if (changed.isEmpty())
                continue;
            QVERIFY2(!written.contains(form.path), qPrintable(form.path + " written twice"));
            QCOMPARE(changed.size(), before.contains(unitOf(form.path)) ? 2 : 1);
            written.append(form.path);
        }
        std::sort(written.begin() + step, written.end(), [&](const QString& a, const QString& b) {
            return writeOrder.indexOf(a) < writeOrder.indexOf(b);
        });
    }
    QCOMPARE(written, writeOrder);

    // The rows left still stand for live records of their forms.
    for (int r = 0; r < MainForm->LV_Compments->topLevelItemCount(); ++r) {
        engine::TCompObj* c = TMainForm::componentOfRow(MainForm->LV_Compments->topLevelItem(r));
        bool held = false;
        for (const auto& pair : c->Form->Components)
            held = held || pair.second.get() == c;
        QVERIFY(held);
    }

    // With the list emptied, the button stays enabled and does nothing.
    if (remaining.isEmpty()) {
        const qsizetype boxes = m_windows->informations.size();
        QTest::mouseClick(MainForm->btnDoUpgrade, Qt::LeftButton);
        QCOMPARE(m_windows->informations.size(), boxes);
    }
}

void TestGuiCommands::nothingTickedShowsNote() {
    m_windows->scan(m_root);
    const QList<QStringList> rows = shownRows();
    bool yielded = false;
    MainForm->AfterYield = [&yielded] { yielded = true; };
    QTest::mouseClick(MainForm->btnDoUpgrade, Qt::LeftButton);
    QCOMPARE(m_windows->informations, QStringList{kNote + QStringLiteral("|请选择要升级的组件。")});
    QCOMPARE(snapshot(m_root), snapshot(fixture(QStringLiteral("basic"))));
    QCOMPARE(shownRows(), rows);
    QVERIFY(!yielded);
    QVERIFY(FormStatus->isHidden());
    QVERIFY(MainForm->isEnabled());
}

// The search for the references left after an upgrade shows the status
// window's cancel button; a click on it ends the search, with no second note,
// and the windows come back as they were.
void TestGuiCommands::referenceSearchCancelledByClick() {
    m_windows->scan(m_root);
    tick({QStringLiteral("qryOrders")});
    bool offeredInRun = false;
    bool clicked = false;
    MainForm->AfterYield = [&] {
        const bool searching = FormStatus->statusText().startsWith(kSearching);
        offeredInRun = offeredInRun || (!searching && FormStatus->btnCancel->isVisible());
        if (!searching || clicked)
            return;
        QVERIFY(FormStatus->btnCancel->isVisible());
        QVERIFY(FormStatus->btnCancel->isEnabled());
        QCOMPARE(FormStatus->size(), QSize(321, 96));
        QTest::mouseClick(FormStatus->btnCancel, Qt::LeftButton);
        clicked = true;
    };
    QTest::mouseClick(MainForm->btnDoUpgrade, Qt::LeftButton);
    QVERIFY(clicked);
    QVERIFY(!offeredInRun);
    // Without the click, a second note would count the references left.
    QCOMPARE(m_windows->informations, QStringList{kNote + QStringLiteral("|升级完成")});
    QVERIFY(m_windows->errors.isEmpty());
    QVERIFY(FormStatus->isHidden());
    QVERIFY(FormStatus->btnCancel->isHidden());
    QCOMPARE(FormStatus->size(), QSize(321, 64));
    QVERIFY(MainForm->isEnabled());
}

void TestGuiCommands::unreadableFormFileIsNamedAfterScan() {
    // Once the scan has kept its first form, the last kept form's file turns
    // into a folder of the same name, which cannot be opened as a file.
    const QList<FormFacts> forms = keptForms();
    const QString broken = m_root + u'/' + forms.last().path;
    MainForm->AfterYield = [&] {
        if (MainForm->LV_Forms->topLevelItemCount() >= 2 && QFileInfo(broken).isFile()) {
            QVERIFY(QFile::remove(broken));
            QVERIFY(QDir().mkdir(broken));
        }
    };
    m_windows->scan(m_root);
    MainForm->AfterYield = nullptr;

    // The scan goes on; the note after it names the file, in Chinese.
    QVERIFY(m_windows->errors.isEmpty());
    QCOMPARE(m_windows->informations.size(), 1);
    const QString note = m_windows->informations.first();
    QVERIFY2(note.contains(QStringLiteral("以下文件夹或文件没有扫描")), qPrintable(note));
    QVERIFY2(
        note.contains(
            QStringLiteral("文件“%1”无法读取：").arg(QDir::toNativeSeparators(forms.last().path))),
        qPrintable(note));
    // The forms before it keep their rows and records, and the list shows
    // their components.
    QStringList captions{QStringLiteral("所有")};
    for (qsizetype f = 0; f + 1 < forms.size(); ++f)
        captions.append(forms.at(f).caption);
    QCOMPARE(columnTexts(MainForm->LV_Forms, 0), captions);
    QCOMPARE(MainForm->FormRecords.size(), size_t(forms.size() - 1));
    QCOMPARE(shownRows(), allRows(forms.mid(0, forms.size() - 1)));
    QVERIFY(MainForm->isEnabled());
    QVERIFY(FormStatus->isHidden());

    // With the file back, the windows scan again as new.
    QVERIFY(QDir().rmdir(broken));
    QVERIFY(QFile::copy(fixture(QStringLiteral("basic/")) + forms.last().path, broken));
    QCOMPARE(snapshot(m_root), snapshot(fixture(QStringLiteral("basic"))));
    m_windows->scan(m_root);
    verifyScanned(forms);
    QVERIFY(m_windows->errors.isEmpty());
    QCOMPARE(m_windows->informations.size(), 1);
}

void TestGuiCommands::readOnlyFileEndsRun_data() {
    QTest::addColumn<QString>("readOnly");
    QTest::newRow("unit file") << "Main.pas";
    QTest::newRow("form file") << "Sub/Orders.dfm";
    QTest::newRow("form without unit") << "NoUnit.dfm";
}

void TestGuiCommands::readOnlyFileEndsRun() {
    QFETCH(QString, readOnly);
    const QString path = m_root + u'/' + readOnly;
    const auto readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path, readable));

    m_windows->scan(m_root);
    QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
    QTest::mouseClick(MainForm->btnDoUpgrade, Qt::LeftButton);

    QCOMPARE(m_windows->errors.size(), 1);
    const QString error = m_windows->errors.first();
    QVERIFY2(error.startsWith(kTitle + u'|'), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    // In Chinese, as a sentence of its own.
    QVERIFY2(error.endsWith(u'。'), qPrintable(error));
    QVERIFY(m_windows->informations.isEmpty());
    QVERIFY(MainForm->isEnabled());
    QVERIFY(FormStatus->isHidden());

    // The run went from the last row up: the forms after the failing one are
    // written whole, it and the forms before it are untouched on disk, and
    // the rows of the forms not reached stay.
    const QList<FormFacts> forms = keptForms();
    qsizetype failing = 0;
    while (forms.at(failing).path != readOnly && unitOf(forms.at(failing).path) != readOnly)
        ++failing;
    QStringList written;
    for (qsizetype f = failing + 1; f < forms.size(); ++f)
        written.append(forms.at(f).path);
    QCOMPARE(snapshot(m_root), expectedFiles(written));
    const QList<QStringList> rows = shownRows();
    for (qsizetype f = 0; f < forms.size(); ++f) {
        for (const QStringList& row : forms.at(f).rows) {
            if (f < failing)
                QVERIFY2(rows.contains(row), qPrintable(row.first()));
            else if (f > failing)
                QVERIFY2(!rows.contains(row), qPrintable(row.first()));
        }
    }

    // Made writable, a new scan and run finish the project.
    QVERIFY(QFile::setPermissions(path, readable | QFile::WriteOwner));
    m_windows->scan(m_root);
    QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
    QTest::mouseClick(MainForm->btnDoUpgrade, Qt::LeftButton);
    QCOMPARE(m_windows->informations, QStringList{kNote + QStringLiteral("|升级完成")});
    QCOMPARE(m_windows->errors.size(), 1);
    QMap<QString, QByteArray> done = snapshot(fixture(QStringLiteral("basic.upgraded")));
    QCOMPARE(snapshot(m_root), done);
}

void TestGuiCommands::closeRefusedWhileRunning_data() {
    QTest::addColumn<bool>("upgrade"); // else the scan
    QTest::newRow("scan") << false;
    QTest::newRow("upgrade") << true;
}

// Closing the main window while a scan or an upgrade runs would hide the
// windows while the command goes on writing: the close is refused until the
// command ends, and the windows stay as they are.
void TestGuiCommands::closeRefusedWhileRunning() {
    QFETCH(bool, upgrade);
    if (upgrade) {
        m_windows->scan(m_root);
        QTest::mouseClick(MainForm->btnSelectAll, Qt::LeftButton);
    }
    int tried = 0;
    bool closed = false;
    bool shown = true;
    MainForm->AfterYield = [&] {
        ++tried;
        closed = closed || MainForm->close();
        shown = shown && MainForm->isVisible() && FormStatus->isVisible();
    };
    if (upgrade)
        QTest::mouseClick(MainForm->btnDoUpgrade, Qt::LeftButton);
    else
        m_windows->scan(m_root);
    MainForm->AfterYield = nullptr;
    QVERIFY(tried > 0);
    QVERIFY(!closed);
    QVERIFY(shown);
    QVERIFY(m_windows->errors.isEmpty());
    // Once it has ended, the window closes.
    QVERIFY(MainForm->close());
    QVERIFY(!MainForm->isVisible());
}

ADO2B_GUI_TEST_MAIN(TestGuiCommands)
#include "test_guicommands.moc"
