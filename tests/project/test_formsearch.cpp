#include "rawfiles.h"

#include "engine/disk/fileaccess.h"
#include "project/formsearch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestFormSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void findsFormFilesAsNamed();
    void listsInNameOrder();
    void rootWithTrailingSeparator();
    void yieldsOncePerEntry();
    void emptyAndMissingFolders();
    void linksAndSpecialFiles();
    void unreadableFolderIsNamed();
    void namesNotValidUtf8();
    void findsPascalFilesInAnyCase();
    void keepsTheListingsOfFormFolders();

private:
    void touch(const QString& rel);
    QStringList search(const QString& root) const;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFormSearch::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFormSearch::touch(const QString& rel) {
    const QString path = m_dir->filePath(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("object Form1: TForm1\r\nend\r\n");
}

// The paths with "/" between names, as written below; the search gives them
// with the system's separator.
static QStringList withSlashes(QStringList l) {
    for (QString& path : l)
        path = QDir::fromNativeSeparators(path);
    return l;
}

QStringList TestFormSearch::search(const QString& root) const {
    QStringList list;
    project::FindFormFiles(root, list);
    return withSlashes(list);
}

static QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

void TestFormSearch::findsFormFilesAsNamed() {
    for (const char* rel : {"Main.dfm", "Main.pas", "Forms/About.dfm", "Forms/Deep/Er/X.dfm",
                            "UNIT1.DFM", "Unit2.Dfm", "a.b.dfm", "dfm", "notes.dfm.txt",
                            ".hidden/H.dfm", ".top.dfm", "Folder.dfm/Inner.dfm"})
        touch(QString::fromLatin1(rel));
    const QStringList found = search(m_dir->path());
    // Names keep their case; the extension test is exact and case-sensitive;
    // a folder named like a form file is searched, not listed; hidden entries count.
    QCOMPARE(sorted(found),
             QStringList({".hidden/H.dfm", ".top.dfm", "Folder.dfm/Inner.dfm", "Forms/About.dfm",
                          "Forms/Deep/Er/X.dfm", "Main.dfm", "a.b.dfm"}));
    // Depth-first: a folder's forms stand together where the folder was met.
    const qsizetype about = found.indexOf(QStringLiteral("Forms/About.dfm"));
    const qsizetype deep = found.indexOf(QStringLiteral("Forms/Deep/Er/X.dfm"));
    QCOMPARE(qAbs(about - deep), 1);
}

void TestFormSearch::listsInNameOrder() {
    // Whatever order the file system keeps, each folder's entries come in the
    // order of their names without regard to case, folders among the files.
    for (const char* rel :
         {"b.dfm", "Sub.dfm", "a_b.dfm", "Sub/x.dfm", "AB.dfm", "A.dfm", "sub2/Y.dfm", "Sub/W.dfm"})
        touch(QString::fromLatin1(rel));
    QCOMPARE(search(m_dir->path()), QStringList({"A.dfm", "AB.dfm", "a_b.dfm", "b.dfm", "Sub/W.dfm",
                                                 "Sub/x.dfm", "Sub.dfm", "sub2/Y.dfm"}));
    QStringList pascal;
    for (const char* rel : {"z.pas", "Y.inc", "x.dpr"})
        touch(QString::fromLatin1(rel));
    project::FindPascalFiles(m_dir->path(), pascal);
    QCOMPARE(withSlashes(pascal), QStringList({"x.dpr", "Y.inc", "z.pas"}));
}

void TestFormSearch::rootWithTrailingSeparator() {
    touch(QStringLiteral("Sub/A.dfm"));
    QCOMPARE(search(m_dir->path() + QLatin1Char('/')), QStringList{QStringLiteral("Sub/A.dfm")});
}

void TestFormSearch::yieldsOncePerEntry() {
    touch(QStringLiteral("A.dfm"));
    touch(QStringLiteral("B.pas"));
    touch(QStringLiteral("Sub/C.txt"));
    int yields = 0;
    QStringList list;
    project::FindFormFiles(m_dir->path(), list, [&] {
        ++yields;
        return true;
    });
    QCOMPARE(yields, 4); // A.dfm, B.pas, Sub, Sub/C.txt
}

void TestFormSearch::emptyAndMissingFolders() {
    QVERIFY(search(m_dir->path()).isEmpty());
    touch(QStringLiteral("Empty/readme.txt"));
    QVERIFY(search(m_dir->path()).isEmpty());
    QVERIFY(search(m_dir->filePath(QStringLiteral("missing"))).isEmpty());
}

void TestFormSearch::linksAndSpecialFiles() {
    touch(QStringLiteral("Real/A.dfm"));
#ifdef Q_OS_WIN
    // An NTFS junction is a link to a folder too; this one makes a loop.
    const QStringList junction{
        QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
        QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("Real/Loop"))),
        QDir::toNativeSeparators(m_dir->path())};
    QCOMPARE(QProcess::execute(QStringLiteral("cmd"), junction), 0);
    QCOMPARE(search(m_dir->path()), QStringList{QStringLiteral("Real/A.dfm")});
#else
    const QByteArray base = QFile::encodeName(m_dir->path());
    // A link loop and a link to a folder are not entered.
    QCOMPARE(::symlink("..", (base + "/Real/Loop").constData()), 0);
    QCOMPARE(::symlink("Real", (base + "/Alias").constData()), 0);
    // A link to a form file is listed; a dangling one and a pipe are not.
    QCOMPARE(::symlink("Real/A.dfm", (base + "/Linked.dfm").constData()), 0);
    QCOMPARE(::symlink("Nowhere.dfm", (base + "/Dangling.dfm").constData()), 0);
    QCOMPARE(::mkfifo((base + "/Pipe.dfm").constData(), 0644), 0);
    QCOMPARE(sorted(search(m_dir->path())),
             QStringList({QStringLiteral("Linked.dfm"), QStringLiteral("Real/A.dfm")}));
#endif
}

void TestFormSearch::unreadableFolderIsNamed() {
#ifndef Q_OS_UNIX
    QSKIP("a folder's permission bits are POSIX's");
#else
    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    touch(QStringLiteral("Locked/A.dfm"));
    touch(QStringLiteral("Open/B.dfm"));
    const QByteArray locked = QFile::encodeName(m_dir->filePath(QStringLiteral("Locked")));
    QCOMPARE(::chmod(locked.constData(), 0), 0);
    // The search goes on past it, and names it with the system's reason.
    QStringList found;
    project::PassedOverList passedOver;
    project::FindFormFiles(m_dir->path(), found, {}, &passedOver);
    ::chmod(locked.constData(), 0755);
    QCOMPARE(withSlashes(found), QStringList{QStringLiteral("Open/B.dfm")});
    QCOMPARE(passedOver.size(), size_t(1));
    QCOMPARE(passedOver[0].kind, project::PassedOver::FolderNotListed);
    QCOMPARE(passedOver[0].path, QStringLiteral("Locked"));
    QCOMPARE(passedOver[0].reason, QString::fromLocal8Bit(std::strerror(EACCES)));
#endif
}

void TestFormSearch::namesNotValidUtf8() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access sees a name's bytes; Qt's passes over a name it cannot "
          "spell back");
#endif
    // A folder and form files named in GBK (窗体, 主窗体) and Latin-1: the
    // folder is searched like any other, and each path listed turns back
    // into the bytes of the file's name.
    const QByteArray top = QFile::encodeName(m_dir->path());
    const QByteArray folder = "\xb4\xb0\xcc\xe5";
    for (const QByteArray& rel : {folder + "/\xd6\xf7\xb4\xb0\xcc\xe5.dfm",
                                  folder + "/caf\xe9/Deep.dfm", QByteArray("caf\xe9.dfm")})
        QVERIFY(rawfiles::writeFile(top + '/' + rel, "object F: TF\r\nend\r\n"));
    QStringList found = search(m_dir->path());
    QByteArrayList bytes;
    for (const QString& rel : std::as_const(found))
        bytes.append(engine::encodePath(rel));
    std::sort(bytes.begin(), bytes.end());
    QCOMPARE(bytes, QByteArrayList({"caf\xe9.dfm", folder + "/caf\xe9/Deep.dfm",
                                    folder + "/\xd6\xf7\xb4\xb0\xcc\xe5.dfm"}));
    m_dir->setAutoRemove(false);
    QVERIFY(rawfiles::removeTree(top));
}

void TestFormSearch::findsPascalFilesInAnyCase() {
    for (const char* rel :
         {"Main.pas", "Main.dfm", "UNIT1.PAS", "Prj.Dpr", "Pkg.dpk", "Defs.INC", ".hidden/H.pas",
          "Sub/X.pas.bak", "pas", "Sub.pas/Inner.inc", "notes.txt"})
        touch(QString::fromLatin1(rel));
    QStringList expected{".hidden/H.pas", "Defs.INC",          "Main.pas", "Pkg.dpk",
                         "Prj.Dpr",       "Sub.pas/Inner.inc", "UNIT1.PAS"};
#ifdef Q_OS_UNIX
    // A link to a folder is not entered, a link to a unit is listed, a pipe
    // is not. (Links on Windows need rights a test cannot count on; the
    // junction case is in linksAndSpecialFiles.)
    const QByteArray base = QFile::encodeName(m_dir->path());
    QCOMPARE(::symlink("Sub.pas", (base + "/Alias").constData()), 0);
    QCOMPARE(::symlink("Main.pas", (base + "/Linked.pas").constData()), 0);
    QCOMPARE(::mkfifo((base + "/Pipe.pas").constData(), 0644), 0);
    expected.append(QStringLiteral("Linked.pas"));
#endif
    expected.sort();
    QStringList list;
    project::FindPascalFiles(m_dir->path(), list);
    QCOMPARE(sorted(withSlashes(list)), expected);
    // Both kinds in one walk; form files as FindFormFiles finds them.
    touch(QStringLiteral("FORM2.DFM"));
    list.clear();
    project::FindSourceFiles(m_dir->path(), list, true);
    expected.append(QStringLiteral("Main.dfm"));
    expected.sort();
    QCOMPARE(sorted(withSlashes(list)), expected);
}

// The search hands over the listing of each folder that holds a form, so
// that the units beside the forms are looked up without listing it again.
void TestFormSearch::keepsTheListingsOfFormFolders() {
    for (const char* rel : {"Main.dfm", "MAIN.PAS", "Forms/About.dfm", "Forms/ABOUT.PAS",
                            "Units/DATA.PAS", "Units/Deep/Deep.dfm"})
        touch(QString::fromLatin1(rel));
    QStringList list;
    engine::FolderListings listings;
    project::FindFormFiles(m_dir->path() + u'/', list, {}, nullptr, &listings);
    QCOMPARE(list.size(), 3);
    touch(QStringLiteral("Forms/LATE.PAS"));
    const QString top = m_dir->path();
    QCOMPARE(listings.findFileIgnoringCase(top + QStringLiteral("/Main.pas")),
             top + QStringLiteral("/MAIN.PAS"));
    QCOMPARE(listings.findFileIgnoringCase(top + QStringLiteral("/Forms/About.pas")),
             top + QStringLiteral("/Forms/ABOUT.PAS"));
    QCOMPARE(listings.findFileIgnoringCase(top + QStringLiteral("/Forms/Late.pas")), QString());
    QCOMPARE(listings.findFileIgnoringCase(top + QStringLiteral("/Units/Deep/Deep.pas")),
             QString());
    QCOMPARE(listings.foldersListed(), 0);
    // A folder without forms was not kept.
    QCOMPARE(listings.findFileIgnoringCase(top + QStringLiteral("/Units/Data.pas")),
             top + QStringLiteral("/Units/DATA.PAS"));
    QCOMPARE(listings.foldersListed(), 1);
}

QTEST_GUILESS_MAIN(TestFormSearch)
#include "test_formsearch.moc"
