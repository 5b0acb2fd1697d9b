/*
 * Fills a local server with three documents before connecting a store to it and loading the
 * collection, and filters the server's request log down to document writes.
 */
#include "LocalFirestoreWorkspace.h"

namespace tamrel::app::testing {

LocalFirestoreWorkspace::LocalFirestoreWorkspace() {
    for (const char* id : {"a", "b", "c"}) {
        server.put(std::string("items/") + id, {{"n", FirestoreValue::integer(1)}});
    }
    client = std::make_shared<FirestoreRESTClient>(
        std::make_shared<CurlHTTPSession>(), std::make_shared<FixedAccessTokenProvider>("token"), server.baseURL());
    store = fixture.connectedStore(client);
    store->openCollectionPath("items");
    // Turns the event loop until the load ends, so a test starts with the load behind it; an
    // exception from the load leaves the constructor.
    await(store->loadSelectedCollection());
}

LocalFirestoreWorkspace::~LocalFirestoreWorkspace() {
    if (store) store->cancelSubcollectionListing();
}

std::vector<LocalFirestoreWorkspace::Request> LocalFirestoreWorkspace::writeRequests() const {
    std::vector<Request> found;
    for (auto& request : server.requests()) {
        // Listing subcollections is a POST too, on an address with a colon.
        const bool isWrite = request.method == "PATCH" || request.method == "DELETE" ||
                             (request.method == "POST" && request.path.find(':') == std::string::npos);
        if (isWrite) found.push_back(request);
    }
    return found;
}

}  // namespace tamrel::app::testing
