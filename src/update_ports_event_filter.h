#pragma once

#include <QObject>

#include <QString>

class QComboBox;
class QEvent;
class QWidget;

// Refreshes a port selector from the port list whenever it is pressed with the left button,
// just before it opens its list, and when it gains the focus. The event passes on untouched.
// Each item's data is the port's name, its text the name and what the port is.
class UpdatePortsEventFilter : public QObject {
    Q_OBJECT

public:
    explicit UpdatePortsEventFilter(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
};

// The port a job is given: the chosen item's name, or the text typed in as it is ("auto" when
// empty).
QString selected_port(const QComboBox* port_combobox);
