#pragma once

// Stores in the four states the window's chrome is drawn for: disconnected,
// the demo, a connected project that is still opening, and an open connected
// project. Tests then adjust single fields through the store's setters.

#include "StoreFixture.h"

#include <QMetaType>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamrel::app::testing {

enum class WorkspaceState { disconnected, demo, connecting, connected };

// A store in `state`:
// - disconnected: a fresh store ("Ready", development protection);
// - demo: the demo workspace ("users" open, five documents);
// - connecting: signed in to "test-project", which is opening ("Connecting",
//   no database listed yet), production writes locked;
// - connected: "test-project" open ("Connected", one database "(default)"),
//   production writes locked, nothing loaded.
// Connected stores read and activate projects through `client` (a reachable
// scripted one when none is given).
std::shared_ptr<WorkspaceStore> storeIn(const StoreFixture& fixture, WorkspaceState state,
                                        std::shared_ptr<ScriptedFirestoreClient> client = nullptr);

// A change the store can hold as pending (a create at `path`).
StagedChange stagedCreate(const std::string& path);
// Production protection without a grant, and with one that ends at `end`.
EnvironmentProtectionPolicy lockedProduction();
EnvironmentProtectionPolicy productionGrantedUntil(Instant end);

// A change made to a store after it was put in its state.
using StoreSetup = std::function<void(WorkspaceStore&)>;

}  // namespace tamrel::app::testing

Q_DECLARE_METATYPE(tamrel::app::testing::WorkspaceState)
Q_DECLARE_METATYPE(tamrel::app::testing::StoreSetup)
