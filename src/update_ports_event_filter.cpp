#include "update_ports_event_filter.h"

#include "port_choices.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QMouseEvent>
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

} // namespace

UpdatePortsEventFilter::UpdatePortsEventFilter(QWidget* parent) : QObject(parent) {}

// The selector is editable: a device path typed into it that is no listed port stays as typed.
bool UpdatePortsEventFilter::eventFilter(QObject* obj, QEvent* event)
{
    if (refreshes(event)) {
        auto* port_combobox = qobject_cast<QComboBox*>(obj);
        if (port_combobox) {
            const QString current_port = selected_port(port_combobox);
            port_combobox->clear();
            for (const PortChoice& choice : port_choices())
                port_combobox->addItem(choice.text, choice.name);
            port_combobox->addItem("auto", "auto");
            const int index = port_combobox->findData(current_port);
            if (index != -1)
                port_combobox->setCurrentIndex(index);
            else
                port_combobox->setEditText(current_port);
        }
    }
    return QObject::eventFilter(obj, event);
}

QString selected_port(const QComboBox* port_combobox)
{
    const int index = port_combobox->currentIndex();
    const QString text = port_combobox->currentText().trimmed();
    if (index >= 0 && port_combobox->itemText(index) == port_combobox->currentText())
        return port_combobox->itemData(index).toString();
    return text.isEmpty() ? QString("auto") : text;
}
