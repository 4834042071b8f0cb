#pragma once

#include <QString>
#include <QTextEdit>
#include <QtGlobal>

// The log pane: shows every message of the program as bare text. Text enters only through
// messageHandler and the job separators; keys, paste and drop insert nothing. It follows new
// lines while it is scrolled to its end.
class Log : public QTextEdit {
    Q_OBJECT

public:
    explicit Log(QWidget* parent = nullptr);

public slots:
    // A line that starts a job's messages: the time and the command.
    void beginJob(const QString& command);
    void saveTo(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    // The file the log is saved into; empty when cancelled.
    virtual QString chooseSaveFile();

private slots:
    void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

private:
    void appendLine(const QString& line);

    bool _following = true;
};
