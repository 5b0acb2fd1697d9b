#pragma once

// Getting the read path ready before a person opens the first page.
//
// The first page read in a process used to cost many times what later pages
// cost: the JSON parser grew its buffers from nothing, the allocator mapped
// and touched fresh memory for the reply and its values (and handed it back
// to the system after every read, so it did so again the next time), and the
// code of the decode ran cold. The warm-up pays all of that ahead, off the
// GUI thread, when a workspace opens.

#include <cstddef>
#include <stop_token>
#include <string>

namespace tamrel {

// Makes the C library's allocator keep the memory that reading a page needs
// from one read to the next, instead of returning it to the system after
// every read and faulting it back in on the next: memory freed at the top of
// the heap is kept up to a limit, and blocks up to a page's reply come from
// the heap instead of fresh mappings, and all threads share one heap, so the
// memory a read on one worker thread freed serves the next read on another.
// Call it first thing in `main`, before other threads start (a thread that
// has allocated keeps its own heap). Once per process; later calls do
// nothing. Only where the C library is glibc; elsewhere nothing.
void keepReadMemoryBetweenReads();

// The reply size the warm-up prepares the JSON parser for: a full page of
// 1,000 documents of a few hundred bytes each, with room to spare.
inline constexpr std::size_t warmUpReplyCapacity = 4 * 1024 * 1024;

// Warms the read path: applies `keepReadMemoryBetweenReads`, makes a kept
// parser ready for replies of `warmUpReplyCapacity` bytes, writes a query's
// body, and decodes a made-up listing and query reply of 1,000 documents
// with every kind of value into typed documents and drops them, so the
// allocator holds the memory a page takes and the code of both reads has
// run. Sends nothing. Returns early, without
// failing, when `stop` is triggered.
void warmUpReadPath(std::stop_token stop = {});

// The made-up page `warmUpReadPath` decodes: a Firestore listDocuments reply
// of `documentCount` documents. Exposed for tests.
std::string warmUpPage(std::size_t documentCount);
// The same documents as a runQuery reply.
std::string warmUpQueryReply(std::size_t documentCount);

}  // namespace tamrel
