#pragma once

// A workspace store connected through the REST client to a local
// Firestore-shaped server (FakeFirestoreServer) holding the documents
// items/a, items/b and items/c, each {"n": 1}, with the collection "items"
// open and loaded.

#include "FakeFirestoreServer.h"
#include "StoreFixture.h"

#include <memory>
#include <vector>

namespace tamrel::app::testing {

struct LocalFirestoreWorkspace {
    using Request = tamrel::testing::FakeFirestoreServer::Received;

    // Declared first, so the server outlives the store and its calls.
    tamrel::testing::FakeFirestoreServer server{"test-project"};
    StoreFixture fixture;
    std::shared_ptr<FirestoreRESTClient> client;
    std::shared_ptr<WorkspaceStore> store;

    LocalFirestoreWorkspace();
    // Cancels the subcollection listing the store may still run, as a
    // closing window does.
    ~LocalFirestoreWorkspace();
    LocalFirestoreWorkspace(const LocalFirestoreWorkspace&) = delete;
    LocalFirestoreWorkspace& operator=(const LocalFirestoreWorkspace&) = delete;

    // The creates, updates and deletes the server received, in order.
    std::vector<Request> writeRequests() const;
    // The history file's entries, newest first.
    std::vector<OperationHistoryEntry> history() const { return fixture.historyStore()->entries(); }
};

}  // namespace tamrel::app::testing
