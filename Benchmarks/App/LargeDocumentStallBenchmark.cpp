// How long the window stops answering when a very large document is
// selected (on the JSON tab or the Fields tab), its JSON tab shown, or one of
// its large fields opened in the field editor: a document of 20,000 fields
// and one holding a 50,000-element array (both below Firestore's 1 MiB limit). The document table and the
// inspector are the real views over a demo store; a 1 ms timer runs beside
// them, and the longest gap between its ticks (or the selecting call itself,
// if longer) is the stall. The goal is 100 ms at most ("longest_stall_ms").
// Runs Qt on the offscreen platform.

#include "BenchmarkStore.h"
#include "Store/AsyncBridge.h"
#include "Store/UserDefaults.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/JSONTextEditor.h"
#include "Window/DocumentInspector.h"
#include "Window/ViewFactories.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

namespace {

using tamrel::FirestoreValue;
using namespace tamrel::app;

const std::string kCollection = "projects/demo-project/databases/(default)/documents/large";

tamrel::FirestoreDocument wideDocument() {
    std::vector<tamrel::FieldMap::Entry> entries;
    entries.reserve(20'000);
    for (int i = 0; i < 20'000; ++i) {
        entries.emplace_back("field" + std::to_string(i),
                             i % 2 ? FirestoreValue::integer(i) : FirestoreValue::string("value " + std::to_string(i)));
    }
    return {kCollection + "/wide", tamrel::FieldMap::fromEntries(std::move(entries)), std::nullopt, std::nullopt};
}

tamrel::FirestoreDocument longDocument() {
    std::vector<FirestoreValue> elements;
    elements.reserve(50'000);
    for (int i = 0; i < 50'000; ++i) {
        elements.push_back(i % 2 ? FirestoreValue::integer(i) : FirestoreValue::string("item " + std::to_string(i)));
    }
    tamrel::FieldMap fields;
    fields.set("items", FirestoreValue::array(std::move(elements)));
    fields.set("title", FirestoreValue::string("long"));
    return {kCollection + "/long", fields, std::nullopt, std::nullopt};
}

// One string of 900,000 characters, in words, beside a small field.
tamrel::FirestoreDocument hugeStringDocument() {
    std::string text;
    text.reserve(900'000);
    for (int i = 0; text.size() < 900'000; ++i) text += "word" + std::to_string(i % 1000) + ' ';
    tamrel::FieldMap fields;
    fields.set("body", FirestoreValue::string(std::move(text)));
    fields.set("title", FirestoreValue::string("huge"));
    return {kCollection + "/huge", fields, std::nullopt, std::nullopt};
}

std::shared_ptr<WorkspaceStore> demoStoreWithLargeDocuments(const QTemporaryDir& folder) {
    auto store = benchmarks::disconnectedStoreIn(folder);
    store->startDemo();
    store->setIsInspectorPresented(true);
    return store;
}

// The table and the inspector side by side, as the window shows them.
struct Views {
    explicit Views(WorkspaceStore& store) {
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

// Runs `act`, then the event loop until `settled` holds; returns the longest
// time the event loop was kept from its 1 ms timer, `act` included.
double longestStall(const std::function<void()>& act, const std::function<bool()>& settled) {
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(1);
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, static_cast<double>(now - last) / 1e6);
        last = now;
        if (settled()) loop.quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] { loop.quit(); });
    giveUp.start(20'000);
    clock.start();
    act();
    const qint64 acted = clock.nsecsElapsed();
    longest = std::max(longest, static_cast<double>(acted) / 1e6);
    last = acted;
    ticks.start();
    loop.exec();
    return longest;
}

void select(WorkspaceStore& store, const std::string& id) { store.setSelectedDocumentIDs({id}); }

void clearSelection(WorkspaceStore& store, Views& views) {
    store.setIsFieldEditorPresented(false);
    store.setSelectedDocumentIDs({});
    store.setSelectedDocumentID(std::nullopt);
    store.refreshJSONDraft();
    QCoreApplication::processEvents();
    (void)views;
}

bool editorSettled(const Views& views, std::size_t minimumLength) {
    const auto* editor = views.editor();
    return editor &&
           static_cast<std::size_t>(editor->document()->characterCount()) > minimumLength;
}

// Whether the Fields tab shows a document of `rows` top-level fields.
bool fieldsSettled(const Views& views, int rows) {
    for (auto* model : views.inspector->findChildren<FieldsModel*>()) {
        if (model->rowCount() >= rows) return true;
    }
    return false;
}

enum class Scenario {
    selectWideOnJSONTab,
    selectLongOnJSONTab,
    showJSONTabOfLong,
    editLongArray,
    selectWideOnFieldsTab,
    selectHugeStringOnFieldsTab,
    selectHugeStringOnJSONTab,
    editHugeString
};

void BM_LongestStall(benchmark::State& state) {
    const auto scenario = static_cast<Scenario>(state.range(0));
    QTemporaryDir folder;
    auto store = demoStoreWithLargeDocuments(folder);
    Views views(*store);
    // After the table's own load of the demo's collection.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    store->setDocuments({wideDocument(), longDocument(), hugeStringDocument()});
    QCoreApplication::processEvents();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearSelection(*store, views);
        double stall = 0;
        switch (scenario) {
            case Scenario::selectWideOnJSONTab:
                store->setInspectorTab(InspectorTab::json);
                QCoreApplication::processEvents();
                stall = longestStall([&] { select(*store, "wide"); }, [&] { return editorSettled(views, 100'000); });
                break;
            case Scenario::selectLongOnJSONTab:
                store->setInspectorTab(InspectorTab::json);
                QCoreApplication::processEvents();
                stall = longestStall([&] { select(*store, "long"); }, [&] { return editorSettled(views, 100'000); });
                break;
            case Scenario::showJSONTabOfLong:
                store->setInspectorTab(InspectorTab::fields);
                select(*store, "long");
                QCoreApplication::processEvents();
                stall = longestStall([&] { store->setInspectorTab(InspectorTab::json); },
                                     [&] { return editorSettled(views, 100'000); });
                break;
            case Scenario::editLongArray:
                store->setInspectorTab(InspectorTab::fields);
                select(*store, "long");
                QCoreApplication::processEvents();
                stall = longestStall([&] { store->beginEditingField("items"); },
                                     [&] { return store->isFieldEditorPresented() && editorSettled(views, 100'000); });
                break;
            case Scenario::selectHugeStringOnFieldsTab:
                store->setInspectorTab(InspectorTab::fields);
                QCoreApplication::processEvents();
                stall = longestStall([&] { select(*store, "huge"); }, [&] { return fieldsSettled(views, 2); });
                break;
            case Scenario::selectHugeStringOnJSONTab:
                store->setInspectorTab(InspectorTab::json);
                QCoreApplication::processEvents();
                stall = longestStall([&] { select(*store, "huge"); }, [&] { return editorSettled(views, 800'000); });
                break;
            case Scenario::editHugeString:
                store->setInspectorTab(InspectorTab::fields);
                select(*store, "huge");
                QCoreApplication::processEvents();
                stall = longestStall([&] { store->beginEditingField("body"); },
                                     [&] { return store->isFieldEditorPresented() && editorSettled(views, 800'000); });
                break;
            case Scenario::selectWideOnFieldsTab:
                store->setInspectorTab(InspectorTab::fields);
                QCoreApplication::processEvents();
                stall = longestStall([&] { select(*store, "wide"); }, [&] { return fieldsSettled(views, 20'000); });
                break;
        }
        state.ResumeTiming();
        state.SetIterationTime(stall / 1000.0);
        longest = std::max(longest, stall);
    }
    state.counters["longest_stall_ms"] = longest;
    if (longest > 100) state.SetLabel("over the 100 ms goal");
}
BENCHMARK(BM_LongestStall)
    ->ArgName("scenario")
    ->Arg(static_cast<int>(Scenario::selectWideOnJSONTab))
    ->Arg(static_cast<int>(Scenario::selectLongOnJSONTab))
    ->Arg(static_cast<int>(Scenario::showJSONTabOfLong))
    ->Arg(static_cast<int>(Scenario::editLongArray))
    ->Arg(static_cast<int>(Scenario::selectWideOnFieldsTab))
    ->Arg(static_cast<int>(Scenario::selectHugeStringOnFieldsTab))
    ->Arg(static_cast<int>(Scenario::selectHugeStringOnJSONTab))
    ->Arg(static_cast<int>(Scenario::editHugeString))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    WorkerPool::shared().attachToMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WorkerPool::shared().shutdown();
    return 0;
}
