#pragma once

// Copies a fixture project into a temporary folder and compares folder trees
// byte for byte.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>

inline QString fixturePath(const QString& name) {
    return QStringLiteral(ADO2B_FIXTURES_DIR "/") + name;
}

inline bool copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + u'/' + QDir(from).relativeFilePath(src);
        if (!QDir().mkpath(QFileInfo(dst).path()) || !QFile::copy(src, dst))
            return false;
        QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
    return true;
}

// Every file of a tree, by path relative to its top, with its bytes.
inline QMap<QString, QByteArray> treeBytes(const QString& top) {
    QMap<QString, QByteArray> files;
    QDirIterator it(top, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(QDir(top).relativeFilePath(path), f.readAll());
    }
    return files;
}
