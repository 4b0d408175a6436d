// The file-access layer with names that are not valid UTF-8: paths carried
// in text and back to the same bytes, and every call into the file system
// made with those bytes.

#include "enginetest.h"
#include "rawfiles.h"

#include "engine/changes/changeset.h"
#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"
#include "engine/disk/writer.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using engine::decodePath;
using engine::displayPath;
using engine::encodePath;

namespace {

// GBK for 主窗体 and 窗体, as an archive made on a Chinese Windows names them.
const QByteArray kGbkForm = "\xd6\xf7\xb4\xb0\xcc\xe5";
const QByteArray kGbkFolder = "\xb4\xb0\xcc\xe5";

// The text a byte of an invalid sequence is held as.
QString escaped(std::initializer_list<uchar> bytes) {
    // Builds the text that decodePath gives for bytes that are not valid UTF-8: each byte b
    // becomes the lone low surrogate U+DC00 + b, so 0xe9 becomes U+DCE9, and encodePath can turn
    // it back into the same byte.
    QString text;
    for (const uchar b : bytes)
        text += QChar(char16_t(0xDC00 + b));
    return text;
}

// Reports whether the whole byte string is valid UTF-8; the stateless decoder does not hold back a
// trailing incomplete sequence for a later chunk, so a sequence cut short at the end counts as an
// error. Empty input has no error and counts as valid.
bool validUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    Q_UNUSED(text);
    return !utf8.hasError();
}

} // namespace

class TestFileAccess : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pathText_data();
    void pathText();
    void pathTextRoundTrips();
    void foldersAndFilesByTheirBytes();
    void readAndReplaceByTheirBytes();
    void failuresShowTheName();
    void folderListingSaysWhyItFails_data();
    void folderListingSaysWhyItFails();
    void absolutePathKeepsCurrentFolderBytes();
    void listingsFindNamesInAnyCase_data();
    void listingsFindNamesInAnyCase();
    void listingsListEachFolderOnce();
    void runLock_data();
    void runLock();

private:
    QByteArray m_top; // the temporary folder's bytes
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileAccess::init() {
    // A fresh temporary folder for each test function, so files, links and permission changes from
    // one test never reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The folder's path as bytes, so tests can build paths with names that are not valid UTF-8 and
    // hand them to the raw helpers.
    m_top = QFile::encodeName(m_dir->path());
}

void TestFileAccess::cleanup() {
    // QTemporaryDir cannot remove names that are not valid UTF-8.
    QVERIFY(rawfiles::removeTree(m_top));
    m_dir.reset();
}

void TestFileAccess::folderListingSaysWhyItFails_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("fails");
    QTest::newRow("empty folder") << "empty" << false;
    QTest::newRow("folder with a file") << "full" << false;
    QTest::newRow("nothing there") << "missing" << true;
    QTest::newRow("a file") << "file" << true;
    QTest::newRow("no permission") << "mode000" << true;
    QTest::newRow("refused by the stand-in") << "fault" << true;
}

void TestFileAccess::folderListingSaysWhyItFails() {
    // A folder that cannot be listed gives the system's reason; one that can,
    // even an empty one, gives none.
    QFETCH(QString, what);
    QFETCH(bool, fails);
    const QString folder = m_dir->filePath(QStringLiteral("F"));
    // Every case except "missing" and "file" makes F a real folder: "empty", "full", "mode000" and
    // "fault".
    if (what != QLatin1String("missing") && what != QLatin1String("file"))
        QVERIFY(QDir().mkdir(folder));
    // The unreadable folder gets a file too, so a listing that wrongly reported entries without
    // permission would be seen in the entry count.
    if (what == QLatin1String("full") || what == QLatin1String("mode000")) {
        QFile f(folder + QStringLiteral("/A.dfm"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // For "file", F is a regular file, which forEachFolderEntry must refuse to list.
    if (what == QLatin1String("file")) {
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (what == QLatin1String("mode000")) {
#ifndef Q_OS_UNIX
        QSKIP("a folder's permission bits are POSIX's");
#else
        // The superuser is not stopped by mode 0, so that row would list successfully and
        // contradict its expected failure.
        if (::geteuid() == 0)
            QSKIP("root lists every folder; the stand-in's row stands in for it");
        // Mode 0 takes away read and search permission, so opening the folder for listing fails
        // with EACCES.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0), 0);
#endif
    }
    if (what == QLatin1String("fault"))
        engine::setAccessFault([folder](const QString& path) {
            return path == folder ? QStringLiteral("Refused") : QString();
        });
    // The guard runs on every exit, including an early return from a failed QCOMPARE, clearing the
    // hook and giving the folder back mode 0755 so that cleanup can remove it.
    auto restore = qScopeGuard([&] {
        engine::setAccessFault({});
#ifdef Q_OS_UNIX
        ::chmod(QFile::encodeName(folder).constData(), 0755);
#endif
    });
    int entries = 0;
    const QString reason =
        engine::forEachFolderEntry(folder, [&entries](const engine::FolderEntry&) { ++entries; });
    // An empty reason means the listing succeeded, so an empty folder, with zero entries, still
    // gives no reason.
    QCOMPARE(!reason.isEmpty(), fails);
    // A refused listing must call the callback for no entry at all, not for some of them before
    // failing.
    if (fails)
        QCOMPARE(entries, 0);
    if (what == QLatin1String("fault"))
        QCOMPARE(reason, QStringLiteral("Refused"));
#ifdef Q_OS_UNIX
    if (what == QLatin1String("mode000"))
        QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EACCES)));
#endif
}

// Each row gives the path's bytes, the text decodePath must make of them, which encodePath must
// turn back into those bytes, and the text displayPath shows.
void TestFileAccess::pathText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // A name shown to a user keeps every byte as the Latin-1 character of the same value.
    const QString gbkShown = QString::fromLatin1(kGbkForm);
    QTest::newRow("ASCII") << QByteArray("/p/Main.dfm") << QStringLiteral("/p/Main.dfm")
                           << QStringLiteral("/p/Main.dfm");
    QTest::newRow("UTF-8") << QByteArray("/p/主 窗体.dfm") << QStringLiteral("/p/主 窗体.dfm")
                           << QStringLiteral("/p/主 窗体.dfm");
    QTest::newRow("UTF-8, four bytes")
        << QByteArray("\xf0\x9f\x98\x80.dfm") << QStringLiteral("\U0001F600.dfm")
        << QStringLiteral("\U0001F600.dfm");
    QTest::newRow("GBK name") << QByteArray("/p/" + kGbkForm + ".dfm")
                              << QStringLiteral("/p/") +
                                     escaped({0xd6, 0xf7, 0xb4, 0xb0, 0xcc, 0xe5}) +
                                     QStringLiteral(".dfm")
                              << QStringLiteral("/p/") + gbkShown + QStringLiteral(".dfm");
    QTest::newRow("GBK folder, UTF-8 name below")
        << QByteArray(kGbkFolder + "/主.dfm")
        << escaped({0xb4, 0xb0, 0xcc, 0xe5}) + QStringLiteral("/主.dfm")
        << QString::fromLatin1(kGbkFolder) + QStringLiteral("/主.dfm");
    // A GBK pair can look like UTF-8 (\xc4\xe3 is not, \xc4\xa3 is): the
    // name is shown whole, byte by byte, as a name from a form file is.
    QTest::newRow("valid and invalid in one name")
        << QByteArray("\xc4\xa3\xc4\xe3") << QStringLiteral("\u0123") + escaped({0xc4, 0xe3})
        << QString::fromLatin1("\xc4\xa3\xc4\xe3");
    // A lone 0xe9 starts no valid sequence, so it is escaped while "caf" decodes as plain ASCII.
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QStringLiteral("caf") + escaped({0xe9})
                             << QString::fromLatin1("caf\xe9");
    // The last two bytes begin a three-byte sequence that never ends, so both are escaped one by
    // one and only "a" decodes normally.
    QTest::newRow("cut short") << QByteArray("a\xe4\xb8")
                               << QStringLiteral("a") + escaped({0xe4, 0xb8})
                               << QString::fromLatin1("a\xe4\xb8");
    // An overlong form is refused as a character and kept as two escaped bytes, so encodePath
    // gives back exactly what was read.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << escaped({0xc0, 0xaf})
                              << QString::fromLatin1("\xc0\xaf");
    // These bytes spell a UTF-16 surrogate; if they were decoded to it, the result could not be
    // told apart from an escaped byte and encodePath would give back other bytes, so each of the
    // three is escaped.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\x80") << escaped({0xed, 0xb3, 0x80})
                                       << QString::fromLatin1("\xed\xb3\x80");
    QTest::newRow("above U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << escaped({0xf4, 0x90, 0x80, 0x80})
        << QString::fromLatin1("\xf4\x90\x80\x80");
    // Empty bytes give a null QString, and a null QString encodes to empty bytes.
    QTest::newRow("empty") << QByteArray() << QString() << QString();
}

void TestFileAccess::pathText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(decodePath(bytes), text);
    QCOMPARE(encodePath(text), bytes);
    QCOMPARE(displayPath(text), shown);
    // Valid UTF-8 reads as Qt reads it.
    if (validUtf8(bytes))
#ifdef Q_OS_WIN
        // Names are UTF-16 there, carried as their UTF-8.
        QCOMPARE(text, QString::fromUtf8(bytes));
#else
        // On other systems Qt's own name decoding is the reference, and it matches only where the
        // local encoding is UTF-8.
        QCOMPARE(text, QFile::decodeName(bytes));
#endif
}

void TestFileAccess::pathTextRoundTrips() {
    // Every sequence of one and two bytes, then random ones of up to eight
    // bytes rich in the bytes of multi-byte sequences: the text turns back
    // into the same bytes, and holds U+FFFD only where the bytes spell it.
    QList<QByteArray> samples;
    // Byte 0 is left out of every sample; 255 single bytes and 255 × 255 pairs give 65280 fixed
    // samples.
    for (int a = 1; a < 256; ++a) {
        samples.append(QByteArray(1, char(a)));
        for (int b = 1; b < 256; ++b)
            samples.append(QByteArray(1, char(a)) + char(b));
    }
    // A fixed seed draws the same 200000 samples on every run, so a failure printed in hex can be
    // repeated.
    QRandomGenerator random(11);
    for (int i = 0; i < 200000; ++i) {
        QByteArray bytes;
        const int n = 1 + int(random.bounded(8));
        for (int k = 0; k < n; ++k)
            bytes += char(random.bounded(4) == 0 ? 'a' + random.bounded(3)
                                                 : 0x80 + random.bounded(0x80));
        samples.append(bytes);
    }
    for (const QByteArray& bytes : std::as_const(samples)) {
        const QString text = decodePath(bytes);
        // The round trip must be exact for every sample, whether valid UTF-8 or not.
        if (encodePath(text) != bytes)
            QFAIL(qPrintable(QStringLiteral("not the same bytes: ") +
                             QString::fromLatin1(bytes.toHex(' '))));
        if (validUtf8(bytes) && text != QString::fromUtf8(bytes))
            QFAIL(qPrintable(QStringLiteral("not as Qt reads it: ") +
                             QString::fromLatin1(bytes.toHex(' '))));
        // EF BF BD is the UTF-8 of U+FFFD; a replacement character from any other bytes would mean
        // a byte was turned into U+FFFD and lost instead of escaped.
        if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xef\xbf\xbd"))
            QFAIL(qPrintable(QStringLiteral("a byte lost: ") +
                             QString::fromLatin1(bytes.toHex(' '))));
    }
}

void TestFileAccess::foldersAndFilesByTheirBytes() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access spells a name with its own bytes");
#else
    const QByteArray folder = m_top + '/' + kGbkFolder;
    QVERIFY(rawfiles::writeFile(folder + '/' + kGbkForm + ".dfm", "object F: TF\r\nend\r\n"));
    QVERIFY(rawfiles::writeFile(folder + '/' + kGbkForm + ".PAS", "unit U;\r\n"));
    QVERIFY(rawfiles::makeFolders(folder + "/caf\xe9"));
    // The link's target is relative, so it resolves inside the GBK folder to the form file beside
    // it.
    QCOMPARE(::symlink(kGbkForm + ".dfm", (folder + "/link\xe9.dfm").constData()), 0);

    const QString top = decodePath(m_top);
    QVERIFY(engine::isExistingFolder(top + u'/' + decodePath(kGbkFolder)));
    QVERIFY(!engine::isExistingFile(top + u'/' + decodePath(kGbkFolder)));
    const QString folderText = decodePath(folder);
    QMap<QByteArray, engine::FolderEntry::Kind> listed;
    // Listed names are turned back into bytes, so the comparison is made on the exact bytes on
    // disk.
    engine::forEachFolderEntry(folderText, [&](const engine::FolderEntry& entry) {
        listed.insert(encodePath(entry.name), entry.kind);
    });
    using K = engine::FolderEntry::Kind;
    // The link is reported as a file, not a link, because its target is a file, and the Latin-1
    // subfolder is reported as a folder.
    const QMap<QByteArray, K> expected{{kGbkForm + ".dfm", K::File},
                                       {kGbkForm + ".PAS", K::File},
                                       {"caf\xe9", K::Folder},
                                       {"link\xe9.dfm", K::File}};
    QCOMPARE(listed, expected);

    // The unit beside a form, found by its name in another letter case.
    const QString form = folderText + u'/' + decodePath(kGbkForm + ".dfm");
    QVERIFY(engine::isExistingFile(form));
    QVERIFY(engine::isExistingFile(folderText + QStringLiteral("/link") + escaped({0xe9}) +
                                   QStringLiteral(".dfm")));
    // Asked for ".pas", the lookup answers with the name as it is spelled on disk, ".PAS", with
    // the GBK part kept byte for byte.
    QCOMPARE(engine::findFileIgnoringCase(folderText + u'/' + decodePath(kGbkForm + ".pas")),
             folderText + u'/' + decodePath(kGbkForm + ".PAS"));
    // The lookup through cached listings must give the same answer for the same raw-byte path.
    engine::FolderListings listings;
    QCOMPARE(listings.findFileIgnoringCase(folderText + u'/' + decodePath(kGbkForm + ".pas")),
             folderText + u'/' + decodePath(kGbkForm + ".PAS"));
#endif
}

#ifdef ADO2B_FILEACCESS_POSIX
// Replaces the whole file at path with bytes through the writer.
static void replaceFile(const QString& path, const QByteArray& bytes, engine::FileStamp* stamp) {
    engine::ChangeSet changes;
    // The stamp's bytes serve as the base text; with no stamp the base is empty.
    const size_t file = changes.addFile(path, stamp ? stamp->bytes : QByteArray(), stamp, false);
    // One edit covering the whole base, from 0 for its full length, replaces every byte; with an
    // empty base it is an insertion at 0.
    changes.addEdit(file, {0, stamp ? stamp->bytes.size() : 0, bytes});
    // The file is placed in a new group before finish and writeChanges.
    changes.addToGroup(changes.addGroup(), file);
    changes.finish();
    engine::writeChanges(changes);
}
#endif

void TestFileAccess::readAndReplaceByTheirBytes() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access spells a name with its own bytes");
#else
    const QByteArray form = m_top + '/' + kGbkFolder + '/' + kGbkForm + ".dfm";
    const QByteArray link = m_top + "/caf\xe9.dfm";
    QVERIFY(rawfiles::writeFile(form, "old"));
    // An unusual mode, so the test can later check that the writer kept the permissions of the
    // file it replaced.
    QCOMPARE(::chmod(form.constData(), 0640), 0);
    // A link at the top whose own name is Latin-1 and whose relative target runs through the GBK
    // folder.
    QCOMPARE(::symlink((kGbkFolder + '/' + kGbkForm + ".dfm").constData(), link.constData()), 0);

    engine::FileStamp stamp;
    // Reading through the link fills the stamp, which the later write is checked against.
    QCOMPARE(engine::readWholeFile(decodePath(link), &stamp), QByteArray("old"));
    QVERIFY(stamp.known);
    replaceFile(decodePath(link), "new", &stamp);
    // Written through the link to its target, permissions kept, nothing left beside it.
    QCOMPARE(rawfiles::readFile(form), QByteArray("new"));
    struct stat st;
    // lstat looks at the link itself: it must still be a link, not a regular file left in its
    // place.
    QCOMPARE(::lstat(link.constData(), &st), 0);
    QVERIFY(S_ISLNK(st.st_mode));
    QCOMPARE(::stat(form.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    // Exactly the link and its target remain; no temporary or backup file is left anywhere in the
    // tree.
    QCOMPARE(rawfiles::tree(m_top).keys(),
             QList<QByteArray>({"caf\xe9.dfm", kGbkFolder + '/' + kGbkForm + ".dfm"}));
    // After the write the stamp holds the new bytes, so a later write through the same stamp
    // compares against "new".
    QCOMPARE(stamp.bytes, QByteArray("new"));

    // A change behind the stamp's back is seen through such a name too.
    QVERIFY(rawfiles::writeFile(form, "changed"));
    // The file no longer holds the stamp's bytes, so the write is refused with FileCreateError.
    QVERIFY_THROWS_EXCEPTION(engine::FileCreateError,
                             replaceFile(decodePath(form), "newer", &stamp));
    // A refused write leaves the changed content on disk untouched.
    QCOMPARE(rawfiles::readFile(form), QByteArray("changed"));
#endif
}

void TestFileAccess::failuresShowTheName() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access spells a name with its own bytes");
#else
    const QString missing = decodePath(m_top + '/' + kGbkFolder + "/caf\xe9.dfm");
    // The expected name in a message shows every byte as its Latin-1 character, matching
    // displayPath.
    const QString shown = QString::fromLatin1(m_top + '/' + kGbkFolder + "/caf\xe9.dfm");
    try {
        engine::readWholeFile(missing);
        QFAIL("no failure");
    } catch (const engine::FileOpenError& e) {
        // The message joins the displayed name with the system's text for a missing file.
        QCOMPARE(e.message(),
                 QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(shown));
    }
    try {
        // With no stamp the writer tries to create a new file, and it fails because the GBK folder
        // was never made.
        replaceFile(missing, "x", nullptr);
        QFAIL("no failure");
    } catch (const engine::FileCreateError& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(shown));
    }
#endif
}

void TestFileAccess::absolutePathKeepsCurrentFolderBytes() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access spells a name with its own bytes");
#else
    const QByteArray folder = m_top + '/' + kGbkFolder;
    QVERIFY(rawfiles::makeFolders(folder));
    // The current folder is saved as bytes, so the guard can return to it even if its name is not
    // valid UTF-8.
    const QByteArray before = QFile::encodeName(QDir::currentPath());
    QCOMPARE(::chdir(folder.constData()), 0);
    // The guard restores the current folder on every exit, so later tests do not run inside a
    // folder that cleanup removes.
    const auto back = qScopeGuard([&] { QCOMPARE(::chdir(before.constData()), 0); });
    // A relative path is resolved against the current folder and cleaned of "Sub/..", keeping the
    // GBK folder's bytes in the result.
    QCOMPARE(encodePath(engine::absolutePath(QStringLiteral("Sub/../F.dfm"))), folder + "/F.dfm");
    // An absolute path is only cleaned: "." is dropped and "b/.." is removed.
    QCOMPARE(engine::absolutePath(QStringLiteral("/a/./b/../c")), QStringLiteral("/a/c"));
#endif
}

void TestFileAccess::listingsFindNamesInAnyCase_data() {
    // What the folder holds: a file by its name, a folder by its name and
    // "/", a symbolic link by its name, "->" and its target.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("exact") << QStringList{"Main.pas", "Other.pas"} << "Main.pas"
                           << "Main.pas";
    QTest::newRow("capitals") << QStringList{"MAIN.PAS", "Other.pas"} << "Main.pas"
                              << "MAIN.PAS";
    QTest::newRow("lower case") << QStringList{"main.pas"} << "Main.pas"
                                << "main.pas";
    // In byte order "MAIN.PAS" sorts before "main.pas" (0x4D before 0x6D), so the first of two
    // matches in sorted order is the capitalised one.
    QTest::newRow("first of two in sorted order")
        << QStringList{"main.pas", "MAIN.PAS"} << "Main.pas"
        << "MAIN.PAS";
    // An exact match wins over any other spelling that differs only in letter case.
    QTest::newRow("the exact name among others")
        << QStringList{"main.pas", "MAIN.PAS", "Main.pas"} << "Main.pas"
        << "Main.pas";
    QTest::newRow("missing") << QStringList{"Mains.pas", "Mai.pas"} << "Main.pas"
                             << "";
    // A folder whose name matches is never returned as a file.
    QTest::newRow("a folder is no unit") << QStringList{"MAIN.PAS/"} << "Main.pas"
                                         << "";
    // Case folding covers ASCII letters only, so an accented capital and its small letter do not
    // match.
    QTest::newRow("only ASCII letters fold") << QStringList{QStringLiteral("\u00c9t\u00e9.pas")}
                                             << QStringLiteral("\u00e9t\u00e9.pas") << "";
    QTest::newRow("link to a file") << QStringList{"Real.txt", "MAIN.PAS->Real.txt"} << "Main.pas"
                                    << "MAIN.PAS";
    // A link counts only when it leads to a file: a link to a folder and a dangling link are both
    // ignored.
    QTest::newRow("link to a folder") << QStringList{"Sub/", "MAIN.PAS->Sub"} << "Main.pas"
                                      << "";
    QTest::newRow("dangling link") << QStringList{"MAIN.PAS->Gone.pas"} << "Main.pas"
                                   << "";
}

void TestFileAccess::listingsFindNamesInAnyCase() {
    QFETCH(QStringList, entries);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    const QString folder = m_dir->filePath(QStringLiteral("project"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString& entry : std::as_const(entries)) {
        // An entry with "->" becomes a symbolic link named by the left part, pointing at the right
        // part, which is relative to the folder.
        const qsizetype arrow = entry.indexOf(QLatin1String("->"));
        if (arrow >= 0) {
#ifdef Q_OS_UNIX
            QCOMPARE(::symlink(QFile::encodeName(entry.mid(arrow + 2)).constData(),
                               QFile::encodeName(folder + u'/' + entry.left(arrow)).constData()),
                     0);
#else
            QSKIP("symbolic links are made on POSIX systems only");
#endif
        } else if (entry.endsWith(u'/')) {
            QVERIFY(QDir(folder).mkpath(entry.chopped(1)));
        } else {
            writeBytes(folder + u'/' + entry, "unit U;\r\n");
        }
    }
    // On a file system that ignores case, names that differ only in case collapse into one entry,
    // so the count no longer matches and the rows cannot be tested.
    if (QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size() !=
        entries.size())
        QSKIP("the file system ignores letter case: names that differ only in case are one");
    const QString path = folder + u'/' + asked;
    // An empty expected name means no match, and the lookup must then return a null QString.
    const QString found = expected.isEmpty() ? QString() : folder + u'/' + expected;
    engine::FolderListings listings;
    QCOMPARE(listings.findFileIgnoringCase(path), found);
    // The lookup of a single name answers the same, unless the file system
    // finds the exact name itself.
    if (!engine::isExistingFile(path))
        QCOMPARE(engine::findFileIgnoringCase(path), found);
}

// A folder is listed once, whatever the spelling of its path and however
// many names are looked up in it; a listing handed over is never read again.
void TestFileAccess::listingsListEachFolderOnce() {
    const QString folder = m_dir->filePath(QStringLiteral("project"));
    writeBytes(folder + QStringLiteral("/FORM1.PAS"), "unit Form1;\r\n");
    writeBytes(folder + QStringLiteral("/Sub/FORM2.PAS"), "unit Form2;\r\n");
    engine::FolderListings listings;
    QCOMPARE(listings.findFileIgnoringCase(folder + QStringLiteral("/Form1.pas")),
             folder + QStringLiteral("/FORM1.PAS"));
    // The first lookup lists the folder once and answers from that listing.
    QCOMPARE(listings.foldersListed(), 1);
    // A unit made since is not seen: the listing was not read again.
    writeBytes(folder + QStringLiteral("/FORM3.PAS"), "unit Form3;\r\n");
    // FORM3.PAS exists on disk but not in the listing already held, so it is not found.
    QCOMPARE(listings.findFileIgnoringCase(folder + QStringLiteral("/Form3.pas")), QString());
    // "//." names the same folder as before, so no second listing is made; cleanPath is applied
    // because the answer may keep the spelling it was asked with.
    QCOMPARE(
        QDir::cleanPath(listings.findFileIgnoringCase(folder + QStringLiteral("//./Form1.pas"))),
        folder + QStringLiteral("/FORM1.PAS"));
    // "Sub/.." names the same folder again, so the answer comes from the existing listing and
    // still no second folder is listed.
    QCOMPARE(listings.findFileIgnoringCase(folder + QStringLiteral("/Sub/../Missing.pas")),
             QString());
    QCOMPARE(listings.foldersListed(), 1);
    // Sub is a different folder, so it is listed, making two in all.
    QCOMPARE(listings.findFileIgnoringCase(folder + QStringLiteral("/Sub/Form2.pas")),
             folder + QStringLiteral("/Sub/FORM2.PAS"));
    QCOMPARE(listings.foldersListed(), 2);

    // A listing handed over serves the lookups: its folder is never listed.
    engine::FolderListings given;
    // A listing handed over under the folder's path with a trailing slash; FORM8.PAS is recorded
    // as a folder.
    given.keep(folder + u'/', {{QStringLiteral("FORM9.PAS"), engine::FolderEntry::File},
                               {QStringLiteral("FORM8.PAS"), engine::FolderEntry::Folder}});
    QCOMPARE(given.findFileIgnoringCase(folder + QStringLiteral("/Form9.pas")),
             folder + QStringLiteral("/FORM9.PAS"));
    // The matching name is a folder entry, so the file lookup finds nothing.
    QCOMPARE(given.findFileIgnoringCase(folder + QStringLiteral("/Form8.pas")), QString());
    // FORM1.PAS exists on disk but not in the given listing; the empty answer shows the disk was
    // never read for this folder.
    QCOMPARE(given.findFileIgnoringCase(folder + QStringLiteral("/Form1.pas")), QString());
    QCOMPARE(given.foldersListed(), 0);
}

void TestFileAccess::runLock_data() {
    QTest::addColumn<bool>("otherRun");
    QTest::newRow("the folder is free") << false;
    QTest::newRow("another run holds it") << true;
}

// The run lock at its own layer: a lock another run holds is seen by the
// probe and refuses the taker, naming the holder; once free, the lock is
// taken and its file names this process; a second lock of this process is
// refused too, while the probe does not take the process's own lock for
// another run's; moved, the lock stays held, and let go, its file goes.
void TestFileAccess::runLock() {
    QFETCH(bool, otherRun);
    const QString folder = m_dir->path();
    // The lock file sits in the folder being locked, under the name the engine chooses.
    const QString file = folder + u'/' + engine::runLockFileName();
    const qint64 pid = QCoreApplication::applicationPid();
    // Another program's lock, as QLockFile takes it.
    std::unique_ptr<QLockFile> other;
    if (otherRun) {
        other = std::make_unique<QLockFile>(file);
        // QLockFile in this same process stands for another run; a timeout of 0 takes the lock
        // without waiting.
        QVERIFY(other->tryLock(0));
    }
    QCOMPARE(engine::lockedByOtherRun(folder), otherRun);
    engine::RunLock lock;
    engine::LockHolder holder;
    QString reason;
    if (otherRun) {
        // The holder named by a busy lock is this process's id, because QLockFile wrote it into
        // the lock file.
        QCOMPARE(lock.tryLock(folder, &holder, &reason), engine::RunLock::Busy);
        QCOMPARE(holder.pid, pid);
        // Releasing the QLockFile removes its file, and the probe then sees the folder as free.
        other.reset();
        QVERIFY(!engine::lockedByOtherRun(folder));
    }
    QCOMPARE(lock.tryLock(folder, &holder, &reason), engine::RunLock::Taken);
    // The lock file holds at least three lines: the first is this process's id and the second the
    // application name.
    const QList<QByteArray> lines = readBytes(file).split('\n');
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines[0], QByteArray::number(pid));
    QCOMPARE(lines[1], QCoreApplication::applicationName().toUtf8());
    // The probe does not count this process's own lock as another run's.
    QVERIFY(!engine::lockedByOtherRun(folder));
    engine::RunLock second;
    holder = engine::LockHolder();
    // A second RunLock in the same process is refused and names this process as the holder.
    QCOMPARE(second.tryLock(folder, &holder, &reason), engine::RunLock::Busy);
    QCOMPARE(holder.pid, pid);
    // The move hands the held lock to another object, which still holds it.
    engine::RunLock moved = std::move(lock);
    QVERIFY(moved.isLocked());
    moved.unlock();
    // Unlocking removes the lock file, so the second RunLock can now take the lock.
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(second.tryLock(folder, &holder, &reason), engine::RunLock::Taken);
}

QTEST_GUILESS_MAIN(TestFileAccess)
#include "test_fileaccess.moc"
