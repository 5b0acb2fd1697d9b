#pragma once

// A Firestore client whose every operation is answered by a function the test
// sets, with a log of the calls. Operations without a script fail with an
// HTTP 501 error. Calls run on the store's worker threads, so scripts may
// block on a Gate to let tests overlap operations.

#include "Cloud/FirestoreClient.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tamrel::app::testing {

// A latch that worker calls wait on until the test opens it. A cancelled
// wait throws CancellationError, as a cancelled request would.
class Gate {
public:
    void open();
    void wait(std::stop_token stop);
    // True once a call waits on the gate.
    bool hasWaiter() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
    int waiters_ = 0;
};

class ScriptedFirestoreClient : public FirestoreClient {
public:
    std::function<std::vector<std::string>(const std::string& projectID)> listDatabasesScript;
    std::function<std::vector<std::string>(const std::string& projectID, const std::string& databaseID)>
        listRootCollectionsScript;
    std::function<std::vector<std::string>(const std::string& projectID, const std::string& databaseID,
                                           const std::optional<std::string>& parentPath)>
        listCollectionIDsScript;
    // Answers in its place when set, with the call's stop token.
    std::function<std::vector<std::string>(const std::optional<std::string>& parentPath, std::stop_token stop)>
        listCollectionIDsUntilStopped;
    std::function<DocumentPage(const std::string& collectionPath, std::int64_t pageSize,
                               const std::optional<std::string>& pageToken, std::stop_token stop)>
        listDocumentsScript;
    std::function<FirestoreDocument(const std::string& path)> getDocumentScript;
    std::function<std::vector<FirestoreDocument>(const FirestoreQuery& query, std::stop_token stop)> runQueryScript;
    std::function<FirestoreDocument(const std::string& collectionPath, const std::optional<std::string>& documentID,
                                    const FieldMap& fields)>
        createDocumentScript;
    std::function<FirestoreDocument(const std::string& path, const FieldMap& fields,
                                    const std::optional<Instant>& precondition)>
        updateDocumentScript;
    std::function<void(const std::string& path, const std::optional<Instant>& precondition)> deleteDocumentScript;
    std::function<void(const std::vector<FirestoreBatchWrite>& writes)> batchWriteScript;

    // "listDocuments users", "updateDocument users/a", ... in call order.
    std::vector<std::string> calls() const;

    std::vector<std::string> listDatabases(const std::string& projectID, std::stop_token stop = {}) const override;
    std::vector<std::string> listRootCollections(const std::string& projectID, const std::string& databaseID,
                                                 std::stop_token stop = {}) const override;
    std::vector<std::string> listCollectionIDs(const std::string& projectID, const std::string& databaseID,
                                               const std::optional<std::string>& parentPath,
                                               std::stop_token stop = {}) const override;
    DocumentPage listDocuments(const std::string& projectID, const std::string& databaseID,
                               const std::string& collectionPath, std::int64_t pageSize,
                               const std::optional<std::string>& pageToken, std::stop_token stop = {}) const override;
    FirestoreDocument getDocument(const std::string& projectID, const std::string& databaseID, const std::string& path,
                                  std::stop_token stop = {}) const override;
    std::vector<FirestoreDocument> runQuery(const std::string& projectID, const std::string& databaseID,
                                            const FirestoreQuery& query, std::stop_token stop = {}) const override;
    FirestoreDocument createDocument(const std::string& projectID, const std::string& databaseID,
                                     const std::string& collectionPath, const std::optional<std::string>& documentID,
                                     const FieldMap& fields, std::stop_token stop = {}) const override;
    using FirestoreClient::updateDocument;
    FirestoreDocument updateDocument(const std::string& projectID, const std::string& databaseID,
                                     const std::string& path, const FieldMap& fields,
                                     const std::optional<Instant>& preconditionUpdateTime,
                                     std::stop_token stop = {}) const override;
    using FirestoreClient::deleteDocument;
    void deleteDocument(const std::string& projectID, const std::string& databaseID, const std::string& path,
                        const std::optional<Instant>& preconditionUpdateTime, std::stop_token stop = {}) const override;
    void batchWrite(const std::string& projectID, const std::string& databaseID,
                    const std::vector<FirestoreBatchWrite>& writes, std::stop_token stop = {}) const override;

private:
    void log(std::string call) const;
    [[noreturn]] static void unscripted(const char* operation);

    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

}  // namespace tamrel::app::testing
