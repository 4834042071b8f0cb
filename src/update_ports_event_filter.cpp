#include "update_ports_event_filter.h"

#include <ferrolin/available_port_names.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QSerialPortInfo>
#include <QWidget>

namespace {

// A left-button press opens the list; gaining the focus from anything but the list itself
// lets the keyboard choose from fresh items too.
bool refreshes(const QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (event->type() == QEvent::FocusIn)
        return static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
    return false;
}

// The name, the description and, where the identity is known, what the port is.
QString port_text(const PortName& port)
{
    const QString description = QSerialPortInfo(port.name).description();
    const QString part = port_part(port.usb);
    const QString text = description.isEmpty() ? port.name : port.name + " (" + description + ")";
    return part.isEmpty() ? text : text + ", " + part;
}

} // namespace

UpdatePortsEventFilter::UpdatePortsEventFilter(QWidget* parent) : QObject(parent) {}

bool UpdatePortsEventFilter::eventFilter(QObject* obj, QEvent* event)
{
    if (refreshes(event)) {
        auto* port_combobox = qobject_cast<QComboBox*>(obj);
        if (port_combobox) {
            const QString current_port = port_combobox->currentData().toString();
            port_combobox->clear();
            for (const PortName& port : available_port_names())
                port_combobox->addItem(port_text(port), port.name);
            port_combobox->addItem("auto", "auto");
            const int index = port_combobox->findData(current_port);
            if (index != -1)
                port_combobox->setCurrentIndex(index);
        }
    }
    return QObject::eventFilter(obj, event);
}
