#pragma once

#include <QString>
#include <QTextEdit>
#include <QtGlobal>

// The log pane: shows every message of the program as bare text. Text enters only through
// messageHandler; keys, paste and drop insert nothing.
class Log : public QTextEdit {
    Q_OBJECT

public:
    explicit Log(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private slots:
    void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
};
