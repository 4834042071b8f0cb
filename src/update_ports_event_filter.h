#pragma once

#include <QObject>

class QEvent;
class QWidget;

// Refreshes a port selector from the port list whenever it is pressed with the left button,
// just before it opens its list. The press itself passes on untouched.
class UpdatePortsEventFilter : public QObject {
    Q_OBJECT

public:
    explicit UpdatePortsEventFilter(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
};
