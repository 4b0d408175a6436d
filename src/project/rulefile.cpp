/*
 * Reads a TOML rule file into a RuleSet whose map starts as the built-in one, checking every key
 * and value and throwing RuleFileError with the 1-based line and column of the first fault found.
 * The whole file is parsed first, then [classes] is handled before any other table, because
 * [properties] checks its class names against the map that [classes] has extended. The class
 * entries are added to the map as they are read, then sorted by position so that duplicates and
 * chains are reported in file order. LoadRules chooses the file: the one given, else the one at
 * the folder's root, else none.
 */
#include "project/rulefile.h"

#include "engine/disk/fileaccess.h"
#include "engine/text/textrules.h"
#include "project/displaytext.h"

#include <QDir>

#include <algorithm>
#include <string_view>
#include <toml++/toml.h>
#include <vector>

namespace project {

// The message joins path, line, column and text with colons, the path shown through displayPath
// with the system's separators. The four parts are also kept apart for callers that need them.
RuleFileError::RuleFileError(const QString& path, qsizetype line, qsizetype column,
                             const QString& text)
    : Failure(QStringLiteral("%1:%2:%3: %4")
                  .arg(QDir::toNativeSeparators(engine::displayPath(path)))
                  .arg(line)
                  .arg(column)
                  .arg(text)),
      m_path(path), m_line(line), m_column(column), m_text(text) {}

namespace {

// A string_view need not end in a null byte, so the size is passed explicitly rather than relying
// on a terminator.
QByteArray bytesOf(std::string_view text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Reads one rule file, raising RuleFileError at the first fault.
class Reader {
public:
    explicit Reader(const QString& path) : m_path(path) {}

    // Marked noreturn, so each caller's "if (!x) fail(...)" is followed by code that can use x
    // without an else branch.
    [[noreturn]] void fail(const toml::source_region& at, const QString& text) const {
        throw RuleFileError(m_path, qsizetype(at.begin.line), qsizetype(at.begin.column), text);
    }

    // A Pascal identifier; with dotted, identifiers joined by ".". At most
    // 255 bytes, as Delphi limits names and as a binary form stream holds a
    // name behind one length byte.
    static bool isName(QByteArrayView text, bool dotted) {
        if (text.isEmpty() || text.size() > 255)
            return false;
        // start is true at the beginning of each part, where a digit or a dot is refused. For
        // example, "A.B" dotted passes; "A." ends with start true and fails; "A..B" fails at the
        // second dot; "1A" fails at its first byte.
        bool start = true;
        for (const char c : text) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            const bool digit = c >= '0' && c <= '9';
            if (c == '.' && dotted && !start) {
                start = true;
                continue;
            }
            if (!(letter || (digit && !start)))
                return false;
            start = false;
        }
        return !start;
    }

    // The string value of node, a name.
    QByteArray name(const toml::node& node, bool dotted, const char* what) const {
        // Only a TOML string is accepted, so an integer or a table in this place is a fault at
        // that node.
        const auto* text = node.as_string();
        if (!text)
            fail(node.source(), QStringLiteral("%1 must be a string").arg(QLatin1String(what)));
        const QByteArray value = bytesOf(text->get());
        if (!isName(value, dotted))
            fail(node.source(), QStringLiteral("%1 \"%2\" is not %3")
                                    .arg(QLatin1String(what), QString::fromUtf8(value),
                                         dotted ? QStringLiteral("a name (or dotted name)")
                                                : QStringLiteral("an identifier")));
        return value;
    }

    const toml::table& table(const toml::node& node, const char* what) const {
        const auto* t = node.as_table();
        if (!t)
            fail(node.source(), QStringLiteral("%1 must be a table").arg(QLatin1String(what)));
        return *t;
    }

    const toml::array& array(const toml::node& node, const char* what) const {
        const auto* a = node.as_array();
        if (!a)
            fail(node.source(),
                 QStringLiteral("%1 must be an array of strings").arg(QLatin1String(what)));
        return *a;
    }

    void unknownKey(const toml::key& key, const char* where) const {
        fail(key.source(), QStringLiteral("unknown key \"%1\" in %2")
                               .arg(QString::fromUtf8(bytesOf(key.str())), QLatin1String(where)));
    }

    QByteArray keyName(const toml::key& key, const char* what) const {
        const QByteArray value = bytesOf(key.str());
        if (!isName(value, false))
            fail(key.source(), QStringLiteral("%1 \"%2\" is not an identifier")
                                   .arg(QLatin1String(what), QString::fromUtf8(value)));
        return value;
    }

    // A class entry of the file, where it stands.
    struct ClassEntry {
        QByteArray className;
        QByteArray target;
        toml::source_region classAt;
        toml::source_region targetAt;
    };

    void classes(const toml::table& t, RuleSet& set) const {
        std::vector<ClassEntry> entries;
        for (const auto& [key, node] : t) {
            const QByteArray className = keyName(key, "the class");
            QByteArray target;
            // A plain string entry ("TADOQuery = \"TBxQuery\"") takes the default unit kUnitName;
            // a table entry may replace it with "unit".
            QByteArray unit = engine::kUnitName.toByteArray();
            toml::source_region targetAt = node.source();
            if (node.is_string()) {
                target = name(node, false, "the target class");
            } else {
                const toml::table& entry = table(node, "a class entry");
                // The target is looked up before the loop so that an entry without one is a fault
                // at the entry itself; the loop then reads it again, together with its position.
                const toml::node* targetNode = entry.get("target");
                if (!targetNode)
                    fail(entry.source(), QStringLiteral("the entry of %1 has no target")
                                             .arg(QString::fromUtf8(className)));
                for (const auto& [field, value] : entry) {
                    if (field.str() == "target") {
                        target = name(value, false, "the target class");
                        targetAt = value.source();
                    } else if (field.str() == "unit")
                        unit = name(value, true, "the unit");
                    else
                        unknownKey(field, "a class entry (target, unit)");
                }
            }
            // Every entry is put in the map before the duplicate and chain checks run, so
            // refuseChains sees the map as the whole file leaves it. Any fault throws, so a
            // half-checked set is never returned.
            set.map.setEntry(className, target, unit);
            entries.push_back({className, target, key.source(), targetAt});
        }
        // The faults are named in the order of the file, whatever order the
        // table keeps its keys in.
        std::sort(entries.begin(), entries.end(), [](const ClassEntry& a, const ClassEntry& b) {
            // Ordered by the line, then the column, of each class key.
            return std::make_pair(a.classAt.begin.line, a.classAt.begin.column) <
                   std::make_pair(b.classAt.begin.line, b.classAt.begin.column);
        });
        // TOML tells "TADOQuery" from "tadoquery"; Delphi does not.
        for (size_t i = 1; i < entries.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (engine::sameText(entries[j].className, entries[i].className))
                    fail(entries[i].classAt,
                         QStringLiteral("the class %1 is given twice (as %2 too)")
                             .arg(QString::fromUtf8(entries[i].className),
                                  QString::fromUtf8(entries[j].className)));
            }
        }
        refuseChains(entries, set.map);
    }

    // A class that the map moves to a class the map moves again would move
    // on every run: a chain (A to B, B to C) upgrades a project by halves,
    // and a cycle (A to B, B to A) swaps the two back and forth. The map as
    // the file leaves it, the five built-in entries included, must send
    // every class to a class it does not move. Each such pair holds an entry
    // of the file, as the built-in entries form none; the first one is named.
    void refuseChains(const std::vector<ClassEntry>& entries,
                      const engine::TUpgradeMap& map) const {
        for (const ClassEntry& e : entries) {
            // Checks whether the target is itself moved by the map. If the file moves A to B and
            // the map moves B to C, this fails at A's target. An entry moving A to A fails here
            // too.
            const int moved = map.IndexOfUpgradeClass(e.target);
            if (moved >= 0)
                fail(e.targetAt,
                     QStringLiteral("%1 becomes %2, which the map moves too (to %3): a chain or "
                                    "a cycle, which would move the components again on every run")
                         .arg(QString::fromUtf8(e.className), QString::fromUtf8(e.target),
                              QString::fromUtf8(map.value(moved))));
            for (qsizetype k = 0; k < map.count(); ++k) {
                // Checks whether some entry moves a class to this entry's class. If the map moves
                // X to A and the file moves A to D, this fails at A's key, naming X.
                if (engine::sameText(map.value(k), e.className))
                    fail(e.classAt,
                         QStringLiteral("%1 is what %2 becomes; moving it too makes a chain or a "
                                        "cycle, which would move the components again on every "
                                        "run")
                             .arg(QString::fromUtf8(e.className), QString::fromUtf8(map.name(k))));
            }
        }
    }

    void properties(const toml::table& t, RuleSet& set) const {
        for (const auto& [key, node] : t) {
            engine::ClassRules rules;
            rules.className = keyName(key, "the class");
            // This check depends on read() having handled [classes] already, wherever the table
            // stands in the file.
            if (set.map.IndexOfUpgradeClass(rules.className) < 0)
                fail(key.source(), QStringLiteral("%1 is no class of the map; add it under "
                                                  "[classes] first")
                                       .arg(QString::fromUtf8(rules.className)));
            // Checked against the rules already pushed for earlier keys of this table.
            if (set.rules.forClass(rules.className))
                fail(key.source(), QStringLiteral("the rules of %1 are given twice")
                                       .arg(QString::fromUtf8(rules.className)));
            for (const auto& [field, value] : table(node, "a class's property rules")) {
                if (field.str() == "remove") {
                    for (const toml::node& item : array(value, "remove"))
                        rules.remove.append(name(item, true, "the property"));
                } else if (field.str() == "rename") {
                    for (const auto& [from, to] : table(value, "rename")) {
                        // A rename's old name is a TOML key, not a node, so it is checked with
                        // isName directly rather than through name(); dotted names are allowed.
                        const QByteArray old = bytesOf(from.str());
                        if (!isName(old, true))
                            fail(
                                from.source(),
                                QStringLiteral("the property \"%1\" is not a name (or dotted name)")
                                    .arg(QString::fromUtf8(old)));
                        rules.rename.push_back({old, name(to, true, "the new name")});
                    }
                } else {
                    unknownKey(field, "a class's property rules (remove, rename)");
                }
            }
            // A property both removed and renamed is refused, with the fault placed at the class's
            // table rather than at either list.
            for (const engine::PropertyRename& r : rules.rename) {
                if (std::any_of(rules.remove.begin(), rules.remove.end(),
                                [&r](const QByteArray& x) { return engine::sameText(x, r.from); }))
                    fail(node.source(), QStringLiteral("%1 is both removed and renamed")
                                            .arg(QString::fromUtf8(r.from)));
            }
            set.rules.classes.push_back(std::move(rules));
        }
    }

    void units(const toml::table& t, RuleSet& set) const {
        for (const auto& [field, value] : t) {
            if (field.str() == "drop") {
                for (const toml::node& item : array(value, "drop"))
                    set.rules.dropUnits.append(name(item, true, "the unit"));
            } else if (field.str() == "unmapped") {
                for (const toml::node& item : array(value, "unmapped")) {
                    // Unmapped names go through the pattern overload, so each may end in "*".
                    QByteArray pattern = name(item, false, "the name", true);
                    set.rules.unmapped.append(pattern);
                }
            } else {
                unknownKey(field, "[units] (drop, unmapped)");
            }
        }
    }

    // A name, or one ending in "*".
    QByteArray name(const toml::node& node, bool dotted, const char* what, bool pattern) const {
        const auto* text = node.as_string();
        // The plain check is used when the node is not a string, is empty, or has no trailing '*',
        // so that it reports the wrong type or the bad name.
        if (!pattern || !text || !text->get().size() || text->get().back() != '*')
            return name(node, dotted, what);
        const QByteArray value = bytesOf(text->get());
        // A lone "*" is refused rather than checked as an empty prefix.
        if (value.size() == 1)
            fail(node.source(), QStringLiteral("%1 \"*\" alone stands for every name, so no "
                                               "file would ever lose a dropped unit")
                                    .arg(QLatin1String(what)));
        // Only the prefix before '*' is checked, without dots. For example, "TADO*" passes because
        // "TADO" is an identifier, and it is kept with its star.
        if (!isName(value.chopped(1), false))
            fail(node.source(), QStringLiteral("%1 \"%2\" is not an identifier, or one ending in *")
                                    .arg(QLatin1String(what), QString::fromUtf8(value)));
        return value;
    }

    RuleSet read() const {
        // A file that cannot be read raises from here, before any parsing.
        const QByteArray bytes = engine::readWholeFile(m_path);
        toml::table root;
        try {
            // toml::parse throws parse_error on invalid TOML; that error is rethrown as a
            // RuleFileError at the position the parser reports.
            root = toml::parse(std::string_view(bytes.constData(), size_t(bytes.size())));
        } catch (const toml::parse_error& e) {
            fail(e.source(), QString::fromUtf8(bytesOf(e.description())));
        }
        RuleSet set;
        set.path = m_path;
        // The classes first: the property rules name classes of the map.
        if (const toml::node* c = root.get("classes"))
            classes(table(*c, "[classes]"), set);
        // [classes] is skipped here because it was handled above; every other top-level key must
        // be properties or units.
        for (const auto& [key, node] : root) {
            const std::string_view k = key.str();
            if (k == "classes")
                continue;
            if (k == "properties")
                properties(table(node, "[properties]"), set);
            else if (k == "units")
                units(table(node, "[units]"), set);
            else
                unknownKey(key, "the rule file (classes, properties, units)");
        }
        return set;
    }

private:
    QString m_path;
};

} // namespace

RuleSet ReadRuleFile(const QString& path) {
    return Reader(path).read();
}

RuleSet LoadRules(const QString& folder, const QString& given) {
    // A given path wins even when the folder holds its own file, and if that path cannot be read
    // the error is raised rather than falling back.
    if (!given.isEmpty())
        return ReadRuleFile(given);
    const QString own = joinPath(folder, kRuleFileName);
    if (engine::isExistingFile(own))
        return ReadRuleFile(own);
    // An empty path with the built-in map alone, and no rules.
    return RuleSet();
}

} // namespace project
