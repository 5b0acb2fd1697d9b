// How long the window stops answering when a very large document is
// selected (on the JSON tab or the Fields tab), its JSON tab shown, or one of
// its large fields opened in the field editor: a document of 20,000 fields,
// one holding a 50,000-element array and one a string of 900,000 characters
// (all below Firestore's 1 MiB limit). The document table and the inspector
// are the real views over a demo store; a 1 ms timer runs beside them, and
// the longest gap between its ticks (or the selecting call itself, if
// longer) until the view shows the whole document is the stall; the stall
// judged is the held one, each gap less the time the GUI thread waited for
// a processor (StallVerdict.h).
//
// Beside each scenario, in rounds with its samples, the baseline: a bare
// read of the same document, in one turn of the event loop: its Extended
// JSON made and turned into the editor's text, eight times over (15-25 ms
// for the 900,000-character string, the least, at load). No widget
// takes part, so neither an editor slower by design (a plain editor lays a
// 900,000-character line out whole) nor a stall of the inspector's own can
// move it. Each scenario is sampled in nine rounds, one sample and its
// baseline each; the goal: in every round, the scenario's held stall at
// most 3 times its baseline's. Runs Qt on the offscreen platform;
// `--inject-stall-ms=N` puts a stall into every scenario's fifth round,
// which must miss the goal.
#include "BenchmarkRuns.h"
#include "BenchmarkStore.h"
#include "InspectorViews.h"
#include "Store/UserDefaults.h"
#include "Store/WorkspaceStore.h"
#include "Values/ExtendedJSON.h"
#include "Widgets/JSONTextEditor.h"
#include "Window/DocumentInspector.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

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

using Views = benchmarks::InspectorViews;

void select(WorkspaceStore& store, const std::string& id) { store.setSelectedDocumentIDs({id}); }

void clearSelection(WorkspaceStore& store, Views& views) {
    store.setIsFieldEditorPresented(false);
    store.setSelectedDocumentIDs({});
    store.setSelectedDocumentID(std::nullopt);
    store.refreshJSONDraft();
    QCoreApplication::processEvents();
    (void)views;
}

// Whether the editor shown holds its whole text, at least `minimumLength`
// characters (a large text loads in the background).
bool editorSettled(const Views& views, std::size_t minimumLength) {
    const auto* editor = views.editor();
    return editor && !editor->isLoadingText() &&
           static_cast<std::size_t>(editor->document()->characterCount()) > minimumLength;
}

// Whether the Fields tab shows a document of `rows` top-level fields.
bool fieldsSettled(const Views& views, int rows) {
    for (auto* model : views.inspector->findChildren<FieldsModel*>()) {
        if (model->rowCount() >= rows) return true;
    }
    return false;
}

// What a scenario does: with `tab` shown, and with `document` selected
// first unless `selectAsAction`, it times `action` (selecting the document,
// showing the JSON tab, or editing `field`) until the view shows at least
// `settledSize` (characters of JSON, or rows on the Fields tab).
enum class Action { select, showJSONTab, editField };
struct Scenario {
    const char* name;
    InspectorTab tab;
    const char* document;
    Action action;
    const char* field;
    std::size_t settledSize;
};
const Scenario kScenarios[] = {
    {"select the wide document on the JSON tab", InspectorTab::json, "wide", Action::select, nullptr, 100'000},
    {"select the long array on the JSON tab", InspectorTab::json, "long", Action::select, nullptr, 100'000},
    {"show the JSON tab of the long array", InspectorTab::fields, "long", Action::showJSONTab, nullptr, 100'000},
    {"edit the long array", InspectorTab::fields, "long", Action::editField, "items", 100'000},
    {"select the wide document on the Fields tab", InspectorTab::fields, "wide", Action::select, nullptr, 20'000},
    {"select the huge string on the Fields tab", InspectorTab::fields, "huge", Action::select, nullptr, 2},
    {"select the huge string on the JSON tab", InspectorTab::json, "huge", Action::select, nullptr, 800'000},
    {"edit the huge string", InspectorTab::fields, "huge", Action::editField, "body", 800'000},
};

// A round's baseline: the bare read of `document`.
benchmarks::Stall bareRead(const tamrel::FirestoreDocument& document) {
    qsizetype characters = 0;
    const auto stall = benchmarks::bareWorkStall([&] {
        for (int pass = 0; pass < 8; ++pass) {
            characters += QString::fromStdString(tamrel::ExtendedJSON::encode(document.fields, true)).size();
        }
    });
    benchmark::DoNotOptimize(characters);
    return stall;
}

// Every round's held stall at most this many times its baseline's.
constexpr double kGoal = 3;
// How long the window may stop answering, printed beside the stalls.
constexpr double kBudgetMs = 100;
benchmarks::StallGoal goal(kGoal, kBudgetMs, "the bare read of the same document");

void BM_LongestStall(benchmark::State& state) {
    const Scenario& scenario = kScenarios[state.range(0)];
    QTemporaryDir folder;
    auto store = demoStoreWithLargeDocuments(folder);
    Views views(*store);
    // After the table's own load of the demo's collection.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    store->setDocuments({wideDocument(), longDocument(), hugeStringDocument()});
    QCoreApplication::processEvents();
    const auto settled = [&] {
        switch (scenario.action) {
            case Action::select:
                return scenario.tab == InspectorTab::fields
                           ? fieldsSettled(views, static_cast<int>(scenario.settledSize))
                           : editorSettled(views, scenario.settledSize);
            case Action::showJSONTab: return editorSettled(views, scenario.settledSize);
            case Action::editField:
                return store->isFieldEditorPresented() && editorSettled(views, scenario.settledSize);
        }
        return false;
    };
    const auto act = [&] {
        switch (scenario.action) {
            case Action::select: select(*store, scenario.document); break;
            case Action::showJSONTab: store->setInspectorTab(InspectorTab::json); break;
            case Action::editField: store->beginEditingField(scenario.field); break;
        }
    };
    std::optional<tamrel::FirestoreDocument> document;
    for (const auto& candidate : store->documents()) {
        if (candidate.id() == scenario.document) document = candidate;
    }
    benchmarks::StallRounds rounds;
    for (auto _ : state) {
        state.PauseTiming();
        clearSelection(*store, views);
        store->setInspectorTab(scenario.tab);
        if (scenario.action != Action::select) select(*store, scenario.document);
        QCoreApplication::processEvents();
        const auto stall = benchmarks::measureStall(benchmarks::stepOfRound(act, rounds.round()), settled);
        state.ResumeTiming();
        state.SetIterationTime(stall.longestMs / 1000.0);
        // The baseline in turn with the scenario, under the same load.
        state.PauseTiming();
        benchmarks::Stall baseline;
        baseline.settled = false;
        if (document) baseline = bareRead(*document);
        rounds.add(stall, baseline);
        state.ResumeTiming();
    }
    state.counters["bare_read_ms"] = rounds.baseline();
    state.SetLabel(scenario.name + goal.judge(state, "longest_stall", scenario.name, rounds));
}
BENCHMARK(BM_LongestStall)
    ->ArgName("scenario")
    ->DenseRange(0, static_cast<int>(std::size(kScenarios)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

}  // namespace

int main(int argc, char** argv) {
    return benchmarks::runStallBenchmarks(argc, argv, [](double load) {
        goal.print(load);
        return goal.met();
    });
}
