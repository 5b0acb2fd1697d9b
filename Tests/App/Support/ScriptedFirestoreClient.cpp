/*
 * Answers Firestore requests from functions a test supplies and lets the test hold a worker thread
 * in the middle of one. Each operation takes the same path: it logs a line under the mutex, throws
 * if its script is empty, and otherwise hands over to the script. The mutex is free again before a
 * script runs, so a script blocked on a gate does not stop other operations from logging. The
 * script functions are read without a lock, so a test sets them before calls can start.
 */
#include "ScriptedFirestoreClient.h"

#include "Cloud/HTTPSession.h"

namespace tamrel::app::testing {

// The latch is one-way: nothing sets `open_` back, so later waits pass straight through.
void Gate::open() {
    {
        // Changing the flag under the mutex keeps a waiter from missing it between testing `open_`
        // and going to sleep.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

// An empty token, as in `wait({})`, can never request a stop, so such a wait ends only when the
// gate opens.
void Gate::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    changed_.notify_all();
    // Sleeping releases the mutex, which lets open() and hasWaiter() in.
    changed_.wait(lock, stop, [this] { return open_; });
    --waiters_;
    // An open gate wins over a stop: if both have happened by now, the call goes on instead of
    // throwing.
    if (!open_) throw CancellationError();
}

// Turns false again when the last waiter has left. A wait on an open gate raises and lowers the
// count under one hold of the mutex, so it never shows here.
bool Gate::hasWaiter() const {
    std::lock_guard lock(mutex_);
    return waiters_ > 0;
}

void ScriptedFirestoreClient::log(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// Returns a copy, so a test can go through it while workers still append.
std::vector<std::string> ScriptedFirestoreClient::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Throws before an empty function would be called. The attempt is already logged by then, so it
// shows in calls() too.
void ScriptedFirestoreClient::unscripted(const char* operation) {
    throw FirestoreClientError::http(501, std::string("No script for ") + operation);
}

std::vector<std::string> ScriptedFirestoreClient::listDatabases(const std::string& projectID, std::stop_token) const {
    log("listDatabases " + projectID);
    if (!listDatabasesScript) unscripted("listDatabases");
    return listDatabasesScript(projectID);
}

std::vector<std::string> ScriptedFirestoreClient::listRootCollections(const std::string& projectID,
                                                                      const std::string& databaseID,
                                                                      std::stop_token) const {
    log("listRootCollections " + databaseID);
    if (!listRootCollectionsScript) unscripted("listRootCollections");
    return listRootCollectionsScript(projectID, databaseID);
}

std::vector<std::string> ScriptedFirestoreClient::listCollectionIDs(const std::string& projectID,
                                                                    const std::string& databaseID,
                                                                    const std::optional<std::string>& parentPath,
                                                                    std::stop_token stop) const {
    log("listCollectionIDs " + parentPath.value_or(""));
    // Takes precedence over the ordinary script, which may then stay unset.
    if (listCollectionIDsUntilStopped) return listCollectionIDsUntilStopped(parentPath, stop);
    if (!listCollectionIDsScript) unscripted("listCollectionIDs");
    return listCollectionIDsScript(projectID, databaseID, parentPath);
}

DocumentPage ScriptedFirestoreClient::listDocuments(const std::string&, const std::string&,
                                                    const std::string& collectionPath, std::int64_t pageSize,
                                                    const std::optional<std::string>& pageToken,
                                                    std::stop_token stop) const {
    // The token is added only for follow-up pages: "listDocuments users", then "listDocuments
    // users t2" for token "t2".
    log("listDocuments " + collectionPath + (pageToken ? " " + *pageToken : ""));
    if (!listDocumentsScript) unscripted("listDocuments");
    return listDocumentsScript(collectionPath, pageSize, pageToken, stop);
}

FirestoreDocument ScriptedFirestoreClient::getDocument(const std::string&, const std::string&, const std::string& path,
                                                       std::stop_token) const {
    log("getDocument " + path);
    if (!getDocumentScript) unscripted("getDocument");
    return getDocumentScript(path);
}

std::vector<FirestoreDocument> ScriptedFirestoreClient::runQuery(const std::string&, const std::string&,
                                                                 const FirestoreQuery& query,
                                                                 std::stop_token stop) const {
    log("runQuery " + query.collectionID);
    if (!runQueryScript) unscripted("runQuery");
    return runQueryScript(query, stop);
}

FirestoreDocument ScriptedFirestoreClient::createDocument(const std::string&, const std::string&,
                                                          const std::string& collectionPath,
                                                          const std::optional<std::string>& documentID,
                                                          const FieldMap& fields, std::stop_token) const {
    // Without a document ID the entry ends in a slash, as in "createDocument users/".
    log("createDocument " + collectionPath + "/" + documentID.value_or(""));
    if (!createDocumentScript) unscripted("createDocument");
    return createDocumentScript(collectionPath, documentID, fields);
}

FirestoreDocument ScriptedFirestoreClient::updateDocument(const std::string&, const std::string&,
                                                          const std::string& path, const FieldMap& fields,
                                                          const std::optional<Instant>& preconditionUpdateTime,
                                                          std::stop_token) const {
    log("updateDocument " + path);
    if (!updateDocumentScript) unscripted("updateDocument");
    return updateDocumentScript(path, fields, preconditionUpdateTime);
}

void ScriptedFirestoreClient::deleteDocument(const std::string&, const std::string&, const std::string& path,
                                             const std::optional<Instant>& preconditionUpdateTime,
                                             std::stop_token) const {
    log("deleteDocument " + path);
    if (!deleteDocumentScript) unscripted("deleteDocument");
    deleteDocumentScript(path, preconditionUpdateTime);
}

void ScriptedFirestoreClient::batchWrite(const std::string&, const std::string&,
                                         const std::vector<FirestoreBatchWrite>& writes, std::stop_token) const {
    // Only the number of writes is logged, "batchWrite 3" for three; the script receives the
    // writes themselves.
    log("batchWrite " + std::to_string(writes.size()));
    if (!batchWriteScript) unscripted("batchWrite");
    batchWriteScript(writes);
}

}  // namespace tamrel::app::testing
