/*
 * Writes a synthetic Delphi project to disk from a seed and a form count. For each form index a
 * fresh Rng, seeded from the seed and the index alone, drives one FormWriter: its dfm call builds
 * the form text and records the fields, buttons, datasets and connection that its pas call then
 * uses for the unit text. generateProject places each pair in the folder folderOf picks (or the
 * top, in the flat layout), adds the unit to a .dpr program list and sums counts and sizes into
 * GeneratedProject. Because no form's stream depends on another's, the first 100 forms are the
 * same whether n is 100 or 1000.
 */
#include "projectgen.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

// splitmix64: small, fast and the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    // Each call moves the state on by a fixed step and mixes the result, so the whole sequence is
    // fixed by the seed.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int below(int n) { return int(next() % std::uint64_t(n)); }
    // True for p of the 100 values below(100) can give: percent(22) holds for 0..21, percent(0)
    // never holds and percent(100) always holds.
    bool percent(int p) { return below(100) < p; }

private:
    // The only state; FormWriter holds a reference to it, so every draw in dfm and pas advances
    // the same stream.
    std::uint64_t m_state;
};

// Sixteen words, indexed with below(16) in generateProject and with (i / 5) % 16 in folderOf, so
// both ranges rely on this count.
const char* const kWords[] = {"Customer", "Order",   "Invoice", "Stock",    "Supplier", "Payment",
                              "Report",   "Account", "Ledger",  "Employee", "Contract", "Shipment",
                              "Product",  "Price",   "Region",  "Audit"};
// Nine tables, drawn with below(9) in ado and dataCode.
const char* const kTables[] = {"CUSTOMERS", "ORDERS",   "ORDER_LINES", "INVOICES", "STOCK",
                               "SUPPLIERS", "PAYMENTS", "ACCOUNTS",    "EMPLOYEES"};

// The five ADO classes, in the order of the upgrade map.
enum AdoKind { Connection, Query, Table, StoredProc, DataSet };
// Indexed by AdoKind, so the order must match the enum.
const char* const kAdoClass[] = {"TADOConnection", "TADOQuery", "TADOTable", "TADOStoredProc",
                                 "TADODataSet"};
// Component names are the prefix plus the writer's running counter, e.g. "qry7".
const char* const kAdoPrefix[] = {"ADOConnection", "qry", "tbl", "sp", "ds"};

// Two bytes of a Chinese caption in a double-byte code page: never decoded.
const char kCaptionBytes[] = "\xB6\xA9\xB5\xA5\xB9\xDC\xC0\xED";

// Builds one form's .dfm and .pas text from a shared Rng. dfm must run before pas: it fills the
// field, button, dataset and query lists and the connection name that pas writes into the class
// and its routines, and the order of draws fixes the output.
class FormWriter {
public:
    // adoCount is how many ADO components dfm must emit; its loop does not end while any are left.
    FormWriter(Rng& rng, std::string unitName, std::string formName, int adoCount)
        : m_rng(rng), m_unit(std::move(unitName)), m_form(std::move(formName)),
          m_adoLeft(adoCount) {}

    std::string dfm() {
        // The aimed-at line count lies in 151..364. Components can overshoot it by several lines,
        // so formLines reports the real count.
        const int target = 151 + m_rng.below(214);
        header();
        int depth = 1;
        // The depth + 1 term leaves room for the "end" lines that close the open containers and
        // the form itself.
        while (m_adoLeft > 0 || m_lines + depth + 1 < target) {
            const int room = target - m_lines - depth;
            // An ADO component is forced once the room left is under 14 lines per component still
            // due: target 200, 150 lines written, depth 2 gives room 48, and with 4 left 56 > 48,
            // so ado runs.
            if (m_adoLeft > 0 && (m_rng.percent(22) || room < m_adoLeft * 14)) {
                ado(depth);
            } else if (depth < 5 && m_rng.percent(18)) {
                // A container opens here and stays open; its "end" comes from a later depth
                // decrease or the closing loop below.
                open(depth, m_rng.percent(60) ? "TPanel" : "TGroupBox");
                ++depth;
            } else if (depth > 1 && m_rng.percent(14)) {
                // Decrementing first writes the "end" at the parent's indent, matching the
                // "object" line that opened it.
                --depth;
                line(depth, "end");
            } else {
                leaf(depth);
            }
        }
        // Closes every container still open, innermost first.
        while (depth > 1) {
            --depth;
            line(depth, "end");
        }
        // Closes the form object opened by header.
        line(0, "end");
        // The text is moved out, so the writer's buffer is left with unspecified contents.
        return std::move(m_dfm);
    }

    // Counts only lines written through line, that is the .dfm text.
    int formLines() const { return m_lines; }
    int adoComponents() const { return m_adoDone; }

    std::string pas() {
        std::string s;
        auto add = [&s](const std::string& text) {
            s += text;
            s += "\r\n";
        };
        // Each unit line ends in CRLF, as the .dfm lines do.
        add("unit " + m_unit + ";");
        add("");
        add("interface");
        add("");
        add("uses");
        add("  Windows, Messages, SysUtils, Variants, Classes, Graphics, Controls, Forms,");
        add("  Dialogs, StdCtrls, ExtCtrls, Grids, DBGrids, DBCtrls, Mask,");
        // ADODB joins the uses clause only when dfm emitted an ADO component.
        add(m_adoDone > 0 ? "  DB, ADODB;" : "  DB;");
        add("");
        add("type");
        add("  T" + m_form + " = class(TForm)");
        // Fields are declared in the order dfm created the objects.
        for (const auto& field : m_fields)
            add("    " + field.first + ": " + field.second + ";");
        for (const auto& proc : procedures())
            add("    procedure " + proc + "(Sender: TObject);");
        add("  private");
        add("    { Private declarations }");
        add("    FLoaded: Boolean;");
        // These declarations match dataCode, which is written only under the same condition.
        if (m_adoDone > 0) {
            add("    function NewQuery: TADOQuery;");
            add("    procedure OpenData(AQuery: TADOQuery; AConnection: TADOConnection);");
        }
        add("  public");
        add("    { Public declarations }");
        add("  end;");
        add("");
        add("var");
        add("  " + m_form + ": T" + m_form + ";");
        add("");
        add("implementation");
        add("");
        add("{$R *.dfm}");
        // Aimed-at body length: 200..399 lines, not counting the interface part.
        const int target = 200 + m_rng.below(200);
        int lines = 0;
        // The code that uses the classes stands anywhere among the routines.
        bool dataWritten = m_adoDone == 0;
        // dataCode is inserted before the first routine that starts at or after this many body
        // lines.
        const int dataAt = m_rng.below(target);
        const std::vector<std::string> procs = procedures();
        // The loop cycles through the handler list; after the first pass the index is appended so
        // each routine name is new: with four handlers, k = 5 gives "FormShow5".
        for (size_t k = 0; lines < target; ++k) {
            if (!dataWritten && lines >= dataAt) {
                lines += dataCode(add);
                dataWritten = true;
            }
            const std::string& proc = procs[k % procs.size()];
            const std::string suffix = k < procs.size() ? "" : std::to_string(k);
            lines += body(add, proc + suffix);
        }
        if (!dataWritten)
            dataCode(add);
        add("");
        add("end.");
        return s;
    }

private:
    // The three form handlers match OnCreate, OnShow and OnClose in header; one Click handler
    // follows per button, in creation order. The list always has at least three entries, so k %
    // procs.size() in pas never divides by zero.
    std::vector<std::string> procedures() const {
        std::vector<std::string> procs{"FormCreate", "FormShow", "FormClose"};
        for (size_t i = 0; i < m_buttons.size(); ++i)
            procs.push_back(m_buttons[i] + "Click");
        return procs;
    }

    // Writes one routine and returns its line count, which pas adds toward its target.
    template <typename Add> int body(Add& add, const std::string& proc) {
        // One dataset is picked per routine; with none (no ADO component except connections) the
        // dataset loop is left out.
        const std::string data = m_datasets.empty()
                                     ? std::string()
                                     : m_datasets[size_t(m_rng.below(int(m_datasets.size())))];
        int n = 0;
        auto put = [&](const std::string& text) {
            add(text);
            ++n;
        };
        put("");
        put("procedure T" + m_form + "." + proc + "(Sender: TObject);");
        put("var");
        put("  I, Count: Integer;");
        put("  Total: Currency;");
        put("begin");
        put("  Count := 0;");
        put("  Total := 0;");
        // One to four repeated blocks, so routine length varies between about 14 and 60 lines.
        const int blocks = 1 + m_rng.below(4);
        for (int b = 0; b < blocks; ++b) {
            if (!data.empty()) {
                put("  " + data + ".Close;");
                put("  " + data + ".Open;");
                put("  " + data + ".First;");
                put("  while not " + data + ".Eof do");
                put("  begin");
                put("    Total := Total + " + data + ".FieldByName('AMOUNT').AsCurrency;");
                put("    Inc(Count);");
                put("    " + data + ".Next;");
                put("  end;");
            }
            // Non-empty m_queries implies m_connection is set, since ado always makes the first
            // component a connection.
            if (!m_queries.empty() && m_rng.percent(40))
                put("  OpenData(" + m_queries[size_t(m_rng.below(int(m_queries.size())))] + ", " +
                    m_connection + ");");
            put("  for I := 0 to ComponentCount - 1 do");
            put("    if Components[I] is TDataSet then");
            put("      TDataSet(Components[I]).Tag := I + " + std::to_string(m_rng.below(1000)) +
                ";");
            put("  if Count > " + std::to_string(m_rng.below(50)) + " then");
            put("    Caption := Format('%d rows, %m', [Count, Total]);");
        }
        put("  FLoaded := True;");
        put("end;");
        return n;
    }

    // Code that uses the ADO classes beyond the components, as real units do:
    // a function result, parameters, a local variable, a Create call, "is",
    // "as" and a hard cast.
    template <typename Add> int dataCode(Add& add) {
        // Drawn before the lines are built, so this draw precedes any draws in the caller's next
        // routine.
        const std::string table = kTables[m_rng.below(9)];
        const std::vector<std::string> code{
            "",
            "function T" + m_form + ".NewQuery: TADOQuery;",
            "begin",
            "  Result := TADOQuery.Create(Self);",
            "  Result.Connection := " + m_connection + ";",
            "end;",
            "",
            "procedure T" + m_form + ".OpenData(AQuery: TADOQuery; AConnection: TADOConnection);",
            "var",
            "  Q: TADOQuery;",
            "  I: Integer;",
            "begin",
            "  Q := NewQuery;",
            "  try",
            "    Q.Connection := AConnection;",
            "    Q.SQL.Text := 'select * from " + table + " where ID = ' + IntToStr(AQuery.Tag);",
            "    Q.Open;",
            "    for I := 0 to ComponentCount - 1 do",
            "      if Components[I] is TADODataSet then",
            "        TADODataSet(Components[I]).Close",
            "      else if Components[I] is TADOQuery then",
            "        (Components[I] as TADOQuery).Requery;",
            "  finally",
            "    Q.Free;",
            "  end;",
            "end;",
        };
        for (const std::string& text : code)
            add(text);
        // The fixed block length goes back to pas for its line count.
        return int(code.size());
    }

    // Indents two spaces per depth, ends with CRLF and counts the line toward m_lines.
    void line(int depth, const std::string& text) {
        m_dfm.append(size_t(depth) * 2, ' ');
        m_dfm += text;
        m_dfm += "\r\n";
        ++m_lines;
    }

    // The form's own properties at depth 1, 19 lines in all; the event names match the first three
    // entries of procedures.
    void header() {
        line(0, "object " + m_form + ": T" + m_form);
        line(1, "Left = " + std::to_string(100 + m_rng.below(400)));
        line(1, "Top = " + std::to_string(80 + m_rng.below(300)));
        line(1, std::string("Caption = '") + kCaptionBytes + " " + m_form + "'");
        line(1, "ClientHeight = " + std::to_string(400 + m_rng.below(300)));
        line(1, "ClientWidth = " + std::to_string(600 + m_rng.below(400)));
        line(1, "Color = clBtnFace");
        line(1, "Font.Charset = GB2312_CHARSET");
        line(1, "Font.Color = clWindowText");
        line(1, "Font.Height = -12");
        line(1, "Font.Name = 'Tahoma'");
        line(1, "Font.Style = []");
        line(1, "OldCreateOrder = False");
        line(1, "Position = poScreenCenter");
        line(1, "OnCreate = FormCreate");
        line(1, "OnShow = FormShow");
        line(1, "OnClose = FormClose");
        line(1, "PixelsPerInch = 96");
        line(1, "TextHeight = 13");
    }

    // One counter serves every class, so names are unique within a form: Panel1, Label2, qry3.
    std::string name(const std::string& prefix) { return prefix + std::to_string(++m_counter); }

    void bounds(int depth) {
        line(depth, "Left = " + std::to_string(m_rng.below(500)));
        line(depth, "Top = " + std::to_string(m_rng.below(400)));
        line(depth, "Width = " + std::to_string(40 + m_rng.below(300)));
        line(depth, "Height = " + std::to_string(20 + m_rng.below(200)));
    }

    // substr(1) drops the leading "T": "TPanel" becomes "Panel4". The object is left open for
    // nested children.
    void open(int depth, const std::string& cls) {
        const std::string n = name(cls.substr(1));
        m_fields.emplace_back(n, cls);
        line(depth, "object " + n + ": " + cls);
        bounds(depth + 1);
        line(depth + 1, "Align = alTop");
        line(depth + 1, "TabOrder = " + std::to_string(m_rng.below(10)));
        if (cls == "TGroupBox")
            line(depth + 1, std::string("Caption = '") + kCaptionBytes + "'");
        else
            line(depth + 1, "BevelOuter = bvNone");
    }

    // Writes a complete object, its own "end" included, at the current depth.
    void leaf(int depth) {
        static const char* const kinds[] = {"TLabel",    "TEdit",       "TButton",
                                            "TDBGrid",   "TDBEdit",     "TComboBox",
                                            "TCheckBox", "TDataSource", "TDBNavigator"};
        const std::string cls = kinds[m_rng.below(9)];
        const std::string n = name(cls.substr(1));
        m_fields.emplace_back(n, cls);
        line(depth, "object " + n + ": " + cls);
        // A data source names the latest dataset when there is one, and has a position but no
        // size.
        if (cls == "TDataSource") {
            if (!m_datasets.empty())
                line(depth + 1, "DataSet = " + m_datasets.back());
            line(depth + 1, "Left = " + std::to_string(m_rng.below(500)));
            line(depth + 1, "Top = " + std::to_string(m_rng.below(400)));
            line(depth, "end");
            return;
        }
        bounds(depth + 1);
        if (cls == "TLabel" || cls == "TButton" || cls == "TCheckBox")
            line(depth + 1, std::string("Caption = '") + kCaptionBytes + "'");
        if (cls == "TButton") {
            line(depth + 1, "OnClick = " + n + "Click");
            m_buttons.push_back(n);
        }
        if (cls == "TDBGrid") {
            line(depth + 1, "TitleFont.Charset = GB2312_CHARSET");
            line(depth + 1, "TitleFont.Name = 'Tahoma'");
            line(depth + 1, "Columns = <");
            const int cols = 1 + m_rng.below(4);
            for (int c = 0; c < cols; ++c) {
                line(depth + 2, "item");
                line(depth + 3, "Expanded = False");
                line(depth + 3, "FieldName = 'FIELD" + std::to_string(c) + "'");
                line(depth + 3, "Width = " + std::to_string(40 + m_rng.below(120)));
                line(depth + 3, "Visible = True");
                // The last item closes with "end>", which also closes the Columns collection.
                line(depth + 2, c + 1 < cols ? "end" : "end>");
            }
        }
        if (cls == "TComboBox") {
            line(depth + 1, "Items.Strings = (");
            line(depth + 2, "'A'");
            // The closing parenthesis on the last string ends the list.
            line(depth + 2, "'B')");
        }
        line(depth + 1, "TabOrder = " + std::to_string(m_rng.below(20)));
        line(depth, "end");
    }

    void ado(int depth) {
        // The first is always a connection, so the others have one to name.
        const AdoKind kind = m_adoDone == 0 ? Connection : AdoKind(m_rng.below(5));
        const std::string cls = kAdoClass[kind];
        const std::string n = name(kAdoPrefix[kind]);
        m_fields.emplace_back(n, cls);
        line(depth, "object " + n + ": " + cls);
        const std::string table = kTables[m_rng.below(9)];
        switch (kind) {
        case Connection:
            m_connection = n;
            line(depth + 1, "ConnectionString = ");
            line(depth + 2, "'Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security In' +");
            line(depth + 2, "'fo=False;Initial Catalog=ERP;Data Source=DBSERVER'");
            line(depth + 1, "LoginPrompt = False");
            line(depth + 1, "Provider = 'SQLOLEDB.1'");
            break;
        case Query:
            line(depth + 1, "Connection = " + m_connection);
            line(depth + 1, "CursorType = ctStatic");
            line(depth + 1, "Parameters = <>");
            line(depth + 1, "SQL.Strings = (");
            line(depth + 2, "'select *'");
            line(depth + 2, "'from " + table + "'");
            line(depth + 2, "'where STATUS = 1')");
            break;
        case Table:
            line(depth + 1, "Connection = " + m_connection);
            line(depth + 1, "CursorType = ctStatic");
            line(depth + 1, "TableName = '" + table + "'");
            break;
        case StoredProc:
            line(depth + 1, "Connection = " + m_connection);
            line(depth + 1, "ProcedureName = 'usp_" + table + ";1'");
            line(depth + 1, "Parameters = <");
            line(depth + 2, "item");
            line(depth + 3, "Name = '@RETURN_VALUE'");
            line(depth + 3, "DataType = ftInteger");
            line(depth + 3, "Direction = pdReturnValue");
            line(depth + 3, "Precision = 10");
            line(depth + 3, "Value = Null");
            line(depth + 2, "end>");
            break;
        case DataSet:
            line(depth + 1, "Connection = " + m_connection);
            line(depth + 1, "CursorType = ctStatic");
            line(depth + 1, "CommandText = 'select * from " + table + "'");
            line(depth + 1, "Parameters = <>");
            break;
        }
        // Connections are never datasets: only the other four kinds feed body and TDataSource.
        if (kind != Connection)
            m_datasets.push_back(n);
        if (kind == Query)
            m_queries.push_back(n);
        line(depth + 1, "Left = " + std::to_string(m_rng.below(500)));
        line(depth + 1, "Top = " + std::to_string(m_rng.below(400)));
        line(depth, "end");
        // These two counters are what end dfm's loop and what pas and generateProject read.
        ++m_adoDone;
        --m_adoLeft;
    }

    // Borrowed from generateProject, which must keep the Rng alive while the writer runs.
    Rng& m_rng;
    std::string m_unit;
    std::string m_form;
    int m_adoLeft;
    int m_adoDone = 0;
    int m_lines = 0;
    int m_counter = 0;
    std::string m_dfm;
    std::string m_connection;
    // Pairs of object name and class, in creation order, declared as fields by pas.
    std::vector<std::pair<std::string, std::string>> m_fields; // name, class
    // Names of every non-connection ADO component, in creation order; leaf uses the last one.
    std::vector<std::string> m_datasets;
    std::vector<std::string> m_queries;
    std::vector<std::string> m_buttons;
};

// Binary mode keeps the CRLF line ends as written, and trunc overwrites a file left by an earlier
// run.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // A stream, which takes the path in the system's own form (UTF-16 on
    // Windows).
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot create " + path.string());
    f.write(bytes.data(), std::streamsize(bytes.size()));
    f.close();
    // Checked after close too, so an error raised while flushing the buffered bytes still throws.
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

// The folder of form i, relative to the top ("" for the top itself).
std::string folderOf(std::uint64_t i) {
    // Every fifth form sits at the top: i = 10 and i = 15 give "".
    if (i % 5 == 0)
        return std::string();
    // Five consecutive indices share a word: i = 6 and i = 7 both give "Modules/Order".
    std::string dir = "Modules/" + std::string(kWords[(i / 5) % 16]);
    // i = 6 goes one level deeper, "Modules/Order/Dialogs/Level0"; i = 9 gives
    // "Modules/Order/Dialogs/Level1".
    if (i % 3 == 0)
        dir += "/Dialogs/Level" + std::to_string(i % 2);
    return dir;
}

} // namespace

GeneratedProject generateProject(const std::string& folder, std::uint64_t n, std::uint64_t seed,
                                 Layout layout) {
    namespace fs = std::filesystem;
    GeneratedProject result;
    const fs::path top(folder);
    fs::create_directories(top);
    // The program's uses list starts with Forms; each unit follows after a comma and CRLF, and the
    // semicolon comes after the loop.
    std::string dpr = "program ErpClient;\r\n\r\nuses\r\n  Forms";
    std::vector<std::string> made;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The seed depends only on the run seed and the form index, so each form's content is
        // independent of every other form and of n.
        Rng rng(seed * 0x100000001B3ull + i * 0x9E3779B97F4A7C15ull);
        const std::string word = kWords[rng.below(16)];
        const std::string id = std::to_string(i);
        const std::string unit = "u" + word + id;
        const std::string form = "frm" + word + id;
        // Every form but one in 25 has ADO components (i = 7, 32, 57, ... have none); the others
        // get 3..10.
        const bool withAdo = i % 25 != 7;
        const int adoCount = withAdo ? 3 + rng.below(8) : 0;

        FormWriter writer(rng, unit, form, adoCount);
        const std::string dfm = writer.dfm();
        const std::string pas = writer.pas();

        const bool flat = layout == Layout::FlatMixedCase;
        const std::string rel = flat ? std::string() : folderOf(i);
        const fs::path dir = rel.empty() ? top : top / rel;
        // Only folders this run creates are recorded, and only once each, for the folder count
        // below.
        if (!rel.empty() && !fs::exists(dir)) {
            fs::create_directories(dir);
            made.push_back(rel);
        }
        // The form file takes the unit's name, e.g. "uOrder6.dfm".
        writeFile(dir / (unit + ".dfm"), dfm);
        // In the flat layout one form in ten has no unit, and a third of the
        // others have theirs named in capitals.
        const bool hasUnit = !flat || i % 10 != 3;
        std::string unitFile = unit + ".pas";
        // Capitals apply to the whole file name, extension included: "uOrder4.pas" becomes
        // "UORDER4.PAS". They are counted only when the unit is written: i = 13 gets capitals but
        // no unit, so neither list counts it twice.
        if (flat && i % 3 == 1) {
            std::transform(unitFile.begin(), unitFile.end(), unitFile.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
            result.unitsInCapitals += hasUnit ? 1 : 0;
        }
        if (hasUnit)
            writeFile(dir / unitFile, pas);
        else
            ++result.unitsMissing;
        // The program lists the unit with backslash separators and under its written name, even
        // for a form whose unit was left out.
        std::string relWin = rel;
        for (char& c : relWin)
            c = c == '/' ? '\\' : c;
        dpr += ",\r\n  " + unit + " in '" + (relWin.empty() ? "" : relWin + "\\") + unitFile +
               "' {" + form + "}";

        ++result.forms;
        result.formBytes += dfm.size();
        result.unitBytes += hasUnit ? pas.size() : 0;
        const auto lines = std::uint64_t(writer.formLines());
        // Zero marks no form seen yet; a form always has far more lines than that.
        if (result.minFormLines == 0 || lines < result.minFormLines)
            result.minFormLines = lines;
        if (lines > result.maxFormLines)
            result.maxFormLines = lines;
        if (writer.adoComponents() > 0) {
            ++result.formsWithAdo;
            result.adoComponents += std::uint64_t(writer.adoComponents());
            // Kept bytes count only forms with ADO components, plus their unit where one exists.
            result.keptBytes += dfm.size() + (hasUnit ? pas.size() : 0);
        }
    }
    dpr += ";\r\n\r\n{$R *.res}\r\n\r\nbegin\r\n  Application.Initialize;\r\n  Application.Run;\r\n"
           "end.\r\n";
    writeFile(top / "ErpClient.dpr", dpr);
    // Every folder level counts.
    std::vector<std::string> all;
    // Each recorded path adds every parent as well: "Modules/Order/Dialogs/Level0" adds "Modules",
    // "Modules/Order" and "Modules/Order/Dialogs".
    for (const std::string& rel : made) {
        for (size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
            all.push_back(rel.substr(0, p));
        all.push_back(rel);
    }
    std::sort(all.begin(), all.end());
    // Sorting then unique counts each distinct folder once; the top is never counted, so the flat
    // layout reports 0.
    result.folders = std::uint64_t(std::unique(all.begin(), all.end()) - all.begin());
    return result;
}

} // namespace bench
