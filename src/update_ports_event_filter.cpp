#include "update_ports_event_filter.h"

#include <ferrolin/available_port_names.h>

#include <QComboBox>
#include <QMouseEvent>
#include <QWidget>

UpdatePortsEventFilter::UpdatePortsEventFilter(QWidget* parent) : QObject(parent) {}

bool UpdatePortsEventFilter::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        auto* port_combobox = qobject_cast<QComboBox*>(obj);
        if (port_combobox) {
            const QString current_port = port_combobox->currentText();
            port_combobox->clear();
            port_combobox->addItems(available_port_names());
            port_combobox->addItem("auto");
            const int index =
                port_combobox->findText(current_port, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index != -1)
                port_combobox->setCurrentIndex(index);
        }
    }
    return QObject::eventFilter(obj, event);
}
