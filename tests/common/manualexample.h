#pragma once

// The complete rule file example of the manual (README.md): the indented
// block that begins with its comment line, copied as a user copies it. The
// test program defines ADO2B_README_FILE.

#include <QByteArray>
#include <QFile>

inline QByteArray manualExampleText() {
    QFile readme(QStringLiteral(ADO2B_README_FILE));
    if (!readme.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray example;
    bool inside = false;
    for (const QByteArray& line : readme.readAll().split('\n')) {
        if (line.startsWith("    # ado2bexarinth.toml:"))
            inside = true;
        else if (inside && !line.isEmpty() && !line.startsWith("    "))
            break;
        if (inside)
            example += line.mid(4) + '\n';
    }
    return example;
}
