#pragma once
// The document table and the inspector side by side over one store, as the
// window shows them, for the benchmarks that time the inspector's editors.

#include "Store/WorkspaceStore.h"
#include "Widgets/JSONTextEditor.h"
#include "Window/ViewFactories.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QWidget>

namespace tamrel::app::benchmarks {

struct InspectorViews {
    explicit InspectorViews(WorkspaceStore& store) {
        auto* row = new QHBoxLayout(&frame);
        row->addWidget(makeDocumentTable(store, &frame), 1);
        inspector = makeInspector(store, &frame);
        inspector->setFixedWidth(360);
        row->addWidget(inspector);
        frame.resize(1180, 760);
        frame.show();
        QCoreApplication::processEvents();
    }
    // The editor shown in the inspector now (the JSON tab's or the field
    // editor's), if any.
    ui::JSONTextEditor* editor() const {
        for (auto* editor : inspector->findChildren<ui::JSONTextEditor*>()) {
            if (editor->isVisible()) return editor;
        }
        return nullptr;
    }
    QWidget frame;
    QWidget* inspector = nullptr;
};

}  // namespace tamrel::app::benchmarks
