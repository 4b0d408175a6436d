/*
 * Checks that upgrading one component rewrites both its object line in the form file and its field
 * declaration in the unit file. Each row builds a small form with makeForm, which runs
 * FindComponents so that exactly one component should be found. That component is passed to
 * UpgradeComponent, which records edits in a ChangeSet, and linesAfter reads each file's resulting
 * lines back from that set. formLine covers the shapes an object line can take, and declaration
 * covers where a field is found in the unit and how its class text is replaced.
 */
#include "enginetest.h"

#include "engine/changes/componentupgrade.h"
#include "engine/forms/formobj.h"

using engine::TFormObj;
using engine::TLineList;
using Lines = QList<QByteArray>;

// Data-driven QtTest slots: each _data slot fills a table, and the slot of the same name runs once
// for each row.
class TestRewrite : public QObject {
    Q_OBJECT
private slots:
    // Rows pair an object line with the line expected once the component is upgraded.
    void formLine_data();
    void formLine();
    // Rows give the form class, the object line, the unit lines and the unit lines expected
    // afterwards.
    void declaration_data();
    void declaration();
};

// A form in memory with one object line at index 1, detected as the map does.
static std::unique_ptr<TFormObj> makeForm(const QByteArray& formClass, const QByteArray& objectLine,
                                          const Lines& unit) {
    auto form = std::make_unique<TFormObj>();
    form->FormFile = QStringLiteral("F.dfm");
    form->UnitFile = QStringLiteral("F.pas");
    form->FormClass = formClass;
    // The object line sits at index 1, between a header line and two end lines, and the tests read
    // index 1 back.
    form->FormLines = linesOf({"object F: TForm1", objectLine, "  end", "end"});
    form->UnitLines = linesOf(unit);
    // Detection runs with a default-constructed upgrade map, and both tests then require exactly
    // one entry in Components.
    form->FindComponents(engine::TUpgradeMap());
    return form;
}

void TestRewrite::formLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("rewritten");
    // Indentation is kept as written, and only the class after the colon changes.
    QTest::newRow("indented") << QByteArray("    object ADOQuery1: TADOQuery")
                              << QByteArray("    object ADOQuery1: TBexarinthQuery");
    // Without a blank after the colon the rewrite writes ": " anyway, and the all-capitals class
    // is still matched.
    QTest::newRow("tight") << QByteArray("object ADOQuery1:TADOQUERY")
                           << QByteArray("object ADOQuery1: TBexarinthQuery");
    // The blanks before and after the header stay; the header is written
    // anew.
    QTest::newRow("tab, capitals, blanks after")
        << QByteArray("\tOBJECT con :TADOCONNECTION  ")
        << QByteArray("\tobject con: TBexarinthConnection  ");
    // Bytes above 0x7F in the component name pass through unchanged.
    QTest::newRow("high bytes in name") << QByteArray("  object q\xb1\xed: TADOTable")
                                        << QByteArray("  object q\xb1\xed: TBexarinthTable");
    // The creation-order index stays after the new class.
    QTest::newRow("creation-order index")
        << QByteArray("    object dtRead_025: TADODataSet [20]")
        << QByteArray("    object dtRead_025: TBexarinthDataSet [20]");
    // Both missing blanks are restored: "q:TADOQuery[3]" becomes "q: " followed by the new class,
    // a blank and "[3]".
    QTest::newRow("index, tight") << QByteArray("  object q:TADOQuery[3]")
                                  << QByteArray("  object q: TBexarinthQuery [3]");
}

void TestRewrite::formLine() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, rewritten);
    // The unit is empty, so only the form file is checked.
    auto form = makeForm("TForm1", line, {});
    QCOMPARE(form->Components.size(), size_t(1));
    engine::ChangeSet changes;
    // Each Components entry is a pair whose second member owns the component, and UpgradeComponent
    // adds its edits to changes.
    engine::UpgradeComponent(form->Components[0].second.get(), changes);
    // Only the line at index 1 may differ; the header and both end lines must come back untouched.
    QCOMPARE(linesAfter(changes, form->FormFile),
             Lines({"object F: TForm1", rewritten, "  end", "end"}));
    QCOMPARE(changes.files().size(), size_t(1)); // no unit lines: no unit entry
}

void TestRewrite::declaration_data() {
    QTest::addColumn<QByteArray>("formClass");
    QTest::addColumn<QByteArray>("objectLine");
    QTest::addColumn<Lines>("unit");
    QTest::addColumn<Lines>("expected");

    // A unit with no class and no field, used by the last row as both input and expected output.
    const Lines head{"unit Unit1;", "interface", "type"};
    // The field inside TForm1's class gets the new class, while the private section and the end
    // line stay as they were.
    QTest::newRow("plain") << QByteArray("TForm1") << QByteArray("  object ADOQuery1: TADOQuery")
                           << Lines{"type", "  TForm1 = class(TForm)", "    ADOQuery1: TADOQuery;",
                                    "  private", "  end;"}
                           << Lines{"type", "  TForm1 = class(TForm)",
                                    "    ADOQuery1: TBexarinthQuery;", "  private", "  end;"};
    // The class is replaced after the ":", never inside the name.
    QTest::newRow("class inside name")
        << QByteArray("TForm1") << QByteArray("  object qryTADOQuery: TADOQuery")
        << Lines{"  TForm1 = class(TForm)", "    qryTADOQuery: TADOQuery;", "  end;"}
        << Lines{"  TForm1 = class(TForm)", "    qryTADOQuery: TBexarinthQuery;", "  end;"};
    // The class and the field are matched regardless of letter case; the blanks around ":" and
    // before ";", and the trailing blank, stay, and only the class text is replaced.
    QTest::newRow("case and spacing")
        << QByteArray("TForm1") << QByteArray("  object ADOQuery1: TADOQuery")
        << Lines{"  TFORM1 = class(TForm)", "    adoquery1 : tadoquery ; ", "  end;"}
        << Lines{"  TFORM1 = class(TForm)", "    adoquery1 : TBexarinthQuery ; ", "  end;"};
    // A field list with two names, or a field followed by a line comment, is left as it is.
    QTest::newRow("several fields or a comment")
        << QByteArray("TForm1") << QByteArray("  object ADOQuery1: TADOQuery")
        << Lines{"  TForm1 = class(TForm)", "    ADOQuery1, ADOQuery2: TADOQuery;",
                 "    ADOQuery1: TADOQuery; // main", "  end;"}
        << Lines{"  TForm1 = class(TForm)", "    ADOQuery1, ADOQuery2: TADOQuery;",
                 "    ADOQuery1: TADOQuery; // main", "  end;"};
    // Within the class, every matching field line is rewritten, whatever the letter case of its
    // class, up to the first "end;". The matching line after that "end;" stays.
    QTest::newRow("every match before end")
        << QByteArray("TForm1") << QByteArray("  object T1: TADOTable")
        << Lines{"  TForm1 = class(TForm)", "    T1: TADOTable;", "    T1: TAdoTable;", "  end;",
                 "    T1: TADOTable;"}
        << Lines{"  TForm1 = class(TForm)", "    T1: TBexarinthTable;", "    T1: TBexarinthTable;",
                 "  end;", "    T1: TADOTable;"};
    // Here the form class is the text "T1:TADOTable;", so the first unit line counts as the class
    // line and only the second is rewritten.
    QTest::newRow("the class line itself is not a declaration")
        << QByteArray("T1:TADOTable;") << QByteArray("  object T1: TADOTable")
        << Lines{"T1: TADOTable;", "T1: TADOTable;", "end;"}
        << Lines{"T1: TADOTable;", "T1: TBexarinthTable;", "end;"};
    // An implementation line, in any letter case, ends the search before the field is reached, so
    // nothing changes.
    QTest::newRow("implementation stops")
        << QByteArray("TForm1") << QByteArray("  object T1: TADOTable")
        << Lines{"  TForm1 = class(TForm)", "IMPLEMENTATION", "    T1: TADOTable;", "  end;"}
        << Lines{"  TForm1 = class(TForm)", "IMPLEMENTATION", "    T1: TADOTable;", "  end;"};
    // Only the block of the named class TForm2 is searched, so the same field inside TForm1 stays.
    QTest::newRow("other class first")
        << QByteArray("TForm2") << QByteArray("  object T1: TADOTable")
        << Lines{"  TForm1 = class(TForm)", "    T1: TADOTable;", "  end;",
                 "  TForm2 = class(TForm)", "    T1: TADOTable;", "  end;"}
        << Lines{"  TForm1 = class(TForm)", "    T1: TADOTable;",       "  end;",
                 "  TForm2 = class(TForm)", "    T1: TBexarinthTable;", "  end;"};
    // The class name must end where the line's name ends: 'TForm10' does not
    // turn the search on for 'TForm1'.
    QTest::newRow("longer class name first")
        << QByteArray("TForm1") << QByteArray("  object T1: TADOTable")
        << Lines{"  TForm10 = class(TForm)", "    T1: TADOTable;", "  end;",
                 "  TForm1 = class(TForm)",  "    T1: TADOTable;", "  end;"}
        << Lines{"  TForm10 = class(TForm)", "    T1: TADOTable;",       "  end;",
                 "  TForm1 = class(TForm)",  "    T1: TBexarinthTable;", "  end;"};
    // A high byte or "_" after the name continues it, so those blocks do not start the search. A
    // "<" ends the name, so the TForm1<T> block is searched.
    QTest::newRow("class name ends at a high byte or \"_\"")
        << QByteArray("TForm1") << QByteArray("  object T1: TADOTable")
        << Lines{"  TForm1\xe9 = class(TForm)", "    T1: TADOTable;", "  end;",
                 "  TForm1_ = class(TForm)",    "    T1: TADOTable;", "  end;",
                 "  TForm1<T> = class(TForm)",  "    T1: TADOTable;", "  end;"}
        << Lines{"  TForm1\xe9 = class(TForm)", "    T1: TADOTable;",       "  end;",
                 "  TForm1_ = class(TForm)",    "    T1: TADOTable;",       "  end;",
                 "  TForm1<T> = class(TForm)",  "    T1: TBexarinthTable;", "  end;"};
    // The line only needs to hold the class name, and "= class" may follow on the next line.
    QTest::newRow("class name alone on its line")
        << QByteArray("TForm1") << QByteArray("  object T1: TADOTable")
        << Lines{"  TForm1", "    = class(TForm)", "    T1: TADOTable;", "  end;"}
        << Lines{"  TForm1", "    = class(TForm)", "    T1: TBexarinthTable;", "  end;"};
    // The "[20]" on the object line plays no part in matching the unit field.
    QTest::newRow("component with a creation-order index")
        << QByteArray("TForm1") << QByteArray("  object dtRead_025: TADODataSet [20]")
        << Lines{"  TForm1 = class(TForm)", "    dtRead_025: TADODataSet;", "  end;"}
        << Lines{"  TForm1 = class(TForm)", "    dtRead_025: TBexarinthDataSet;", "  end;"};
    // Escaped names ("&Qry", "&TADOQuery") are the names they escape; the
    // "&" stays before the new class. An "&" before a blank or a digit
    // escapes nothing.
    QTest::newRow("escaped names")
        << QByteArray("TForm1") << QByteArray("  object Qry: TADOQuery")
        << Lines{"  &TForm1 = class(TForm)", "    &Qry: &TADOQuery;", "    Qry : & TADOQuery;",
                 "    Q&1ry: TADOQuery;", "  end;"}
        << Lines{"  &TForm1 = class(TForm)", "    &Qry: &TBexarinthQuery;",
                 "    Qry : & TADOQuery;", "    Q&1ry: TADOQuery;", "  end;"};
    // "&Type" in the unit matches the component named Type on the object line.
    QTest::newRow("escaped keyword as a component name")
        << QByteArray("TForm1") << QByteArray("  object Type: TADOTable")
        << Lines{"  TForm1 = class(TForm)", "    &Type: TADOTable;", "  end;"}
        << Lines{"  TForm1 = class(TForm)", "    &Type: TBexarinthTable;", "  end;"};
    // An empty class (a first line that names none) searches from line 1.
    QTest::newRow("empty form class")
        << QByteArray() << QByteArray("  object T1: TADOTable")
        << Lines{"T1: TADOTable;", "T1: TADOTable;", "end;", "T1: TADOTable;"}
        << Lines{"T1: TADOTable;", "T1: TBexarinthTable;", "end;", "T1: TADOTable;"};
    // With neither a class line nor a field, the unit comes back unchanged.
    QTest::newRow("no declaration")
        << QByteArray("TForm1") << QByteArray("  object T1: TADOTable") << head << head;
}

void TestRewrite::declaration() {
    QFETCH(QByteArray, formClass);
    QFETCH(QByteArray, objectLine);
    QFETCH(Lines, unit);
    QFETCH(Lines, expected);
    auto form = makeForm(formClass, objectLine, unit);
    QCOMPARE(form->Components.size(), size_t(1));
    engine::ChangeSet changes;
    engine::UpgradeComponent(form->Components[0].second.get(), changes);
    // finish runs on the change set before the unit is read back.
    changes.finish();
    // The unit gets its entry, and is written, also when nothing in it matches.
    QCOMPARE(linesAfter(changes, form->UnitFile), expected);
    // The form's object line must hold the same TargetClass that the unit declaration received.
    QVERIFY(linesAfter(changes, form->FormFile)
                .at(1)
                .contains(form->Components[0].second->TargetClass));
}

// Runs the slots under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestRewrite)
#include "test_rewrite.moc"
