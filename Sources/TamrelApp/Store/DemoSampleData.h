#pragma once

// The built-in sample project of the demo workspace: three collections of
// documents that live only in memory and together hold every kind of
// Firestore value. Built once per process on first use and never changed; a
// store running the demo works on its own copy, so changes applied in the
// demo reach only that copy, never the sample data or another store.

#include "Values/Models.h"

#include <map>
#include <string>
#include <vector>

namespace tamrel::app {

struct DemoFixture {
    std::string projectID;
    std::string databaseID;
    // Root collection IDs in the order the sidebar lists them.
    std::vector<std::string> collections;
    // Collection path to its documents, in listing order.
    std::map<std::string, std::vector<FirestoreDocument>> documentsByCollection;

    // A copy of the documents stored under exactly this path; empty for a
    // path the sample data does not hold.
    std::vector<FirestoreDocument> documents(const std::string& collectionPath) const;

    // The one sample data set of the process.
    static const DemoFixture& shared();
};

}  // namespace tamrel::app
