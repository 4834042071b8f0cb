#pragma once

#include "bin_table.h"
#include "test_files.h"

#include <QBrush>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QStringList>
#include <QTableWidgetItem>
#include <QTest>

#include <utility>

// The table with its dialogs replaced by the paths a test chooses: `chosen_files`, or the one
// `chosen_file`.
class ScriptedTable : public BinTable {
public:
    QString chosen_file;
    QStringList chosen_files;
    QString chosen_directory;
    int rows_when_asked = -1;

protected:
    QStringList chooseFiles() override
    {
        rows_when_asked = rowCount();
        if (!chosen_files.isEmpty())
            return chosen_files;
        return chosen_file.isEmpty() ? QStringList() : QStringList{chosen_file};
    }

    QString chooseDirectory() override
    {
        return chosen_directory;
    }
};

// Every message issued during its life, in place of the usual output.
class MessageCatcher {
public:
    MessageCatcher() : _previous(qInstallMessageHandler(&MessageCatcher::catchMessage))
    {
        caught().clear();
    }

    ~MessageCatcher()
    {
        qInstallMessageHandler(_previous);
    }

    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    static QList<std::pair<QtMsgType, QString>>& caught()
    {
        static QList<std::pair<QtMsgType, QString>> messages;
        return messages;
    }

    // The caught messages as "level: text" lines.
    static QStringList lines()
    {
        QStringList texts;
        for (const auto& [type, text] : caught())
            texts << line(type, text);
        return texts;
    }

    static QString line(QtMsgType type, const QString& text)
    {
        static const QHash<QtMsgType, QString> levels{{QtDebugMsg, "debug"},
                                                      {QtInfoMsg, "info"},
                                                      {QtWarningMsg, "warning"},
                                                      {QtCriticalMsg, "critical"},
                                                      {QtFatalMsg, "fatal"}};
        return levels.value(type) + ": " + text;
    }

private:
    static void catchMessage(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        caught().append({type, msg});
    }

    QtMessageHandler _previous;
};

inline const QBrush valid_brush(QColor(0, 127, 0, 63), Qt::SolidPattern);
inline const QBrush invalid_brush(QColor(255, 0, 0, 63), Qt::SolidPattern);

inline QStringList columnTexts(const QTableWidget& table, int column)
{
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts << (table.item(row, column) ? table.item(row, column)->text() : QString("<none>"));
    return texts;
}

// The images a write that starts now is given, as "offset:content" pairs, easy to compare and
// to read in a failure; "refused" when the table refuses the write.
inline QStringList written(BinTable& table)
{
    QSignalSpy spy(&table, &BinTable::binaries);
    QSignalSpy refused(&table, &BinTable::writeRefused);
    table.readBinaries();
    if (refused.size() == 1 && spy.isEmpty())
        return {"refused"};
    if (spy.size() != 1)
        return {QString("%1 lists published").arg(spy.size())};
    QStringList items;
    for (const Bin& bin : spy.first().at(0).value<QList<Bin>>())
        items << QString("0x%1:%2").arg(bin.offset, 0, 16).arg(QString::fromLatin1(bin.bytes));
    return items;
}
