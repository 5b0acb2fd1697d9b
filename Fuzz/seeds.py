#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into Fuzz/corpus/<target>/.

The samples follow the bodies and files the unit tests use. The service-account
seeds carry a throwaway 1024-bit key made only for fuzzing (seed-key.pem);
it signs nothing anywhere else.
Run from anywhere: python3 Fuzz/seeds.py
"""
import hashlib
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
SEP = b"\n--\n"


def write(target, samples, replace=False):
    folder = os.path.join(CORPUS, target)
    if replace and os.path.isdir(folder):
        # Seeds of an older layout would stay beside the new ones otherwise.
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
    os.makedirs(folder, exist_ok=True)
    for sample in samples:
        if isinstance(sample, str):
            sample = sample.encode()
        name = hashlib.sha1(sample).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as out:
            out.write(sample)


ROOT = "projects/demo-project/databases/(default)/documents"
DOC_A = {
    "name": ROOT + "/users/a",
    "fields": {
        "n": {"integerValue": "1"},
        "d": {"doubleValue": 2.5},
        "nan": {"doubleValue": "NaN"},
        "s": {"stringValue": "Ada"},
        "b": {"booleanValue": True},
        "z": {"nullValue": None},
        "t": {"timestampValue": "2023-12-31T23:59:59.999999Z"},
        "g": {"geoPointValue": {"latitude": 59.9, "longitude": 10.7}},
        "r": {"referenceValue": ROOT + "/users/b"},
        "y": {"bytesValue": "AAEC"},
        "a": {"arrayValue": {"values": [{"integerValue": "1"}, {"stringValue": "x"}]}},
        "m": {"mapValue": {"fields": {"inner": {"booleanValue": False}}}},
    },
    "createTime": "2024-03-05T14:07:09.123456Z",
    "updateTime": "2024-03-05T14:07:09.5Z",
}
DOC_B = {"name": ROOT + "/users/b", "fields": {}, "updateTime": "2024-03-05T15:07:09+01:00"}


def dumps(value):
    return json.dumps(value, separators=(",", ":"))


def error_body(code, status, message, details=None):
    error = {"code": code, "status": status, "message": message}
    if details is not None:
        error["details"] = details
    return dumps({"error": error})


def firestore_replies():
    # byte 0: operation (mod 11), byte 1: status choice (0 is 200).
    ok = 0
    samples = []

    def add(operation, status_choice, *bodies):
        samples.append(bytes([operation, status_choice]) + SEP.join(b.encode() for b in bodies))

    add(0, ok, dumps({"databases": [{"name": "projects/p/databases/(default)"}, {"name": "projects/p/databases/b"}]}))
    add(1, ok, dumps({"collectionIds": ["b", "a"], "nextPageToken": "t1"}), dumps({"collectionIds": ["c", "é"]}))
    add(2, ok, dumps({"collectionIds": ["posts"], "nextPageToken": ""}))
    add(3, ok, dumps({"documents": [DOC_A, DOC_B], "nextPageToken": "t2", "unknown": 1}))
    add(4, ok, dumps(DOC_A))
    add(5, ok, dumps([{"readTime": "2024-03-05T14:07:09.123456Z"}, {"document": DOC_A, "readTime": "2024-03-05T14:07:09Z"},
                      {"document": None}, {"skippedResults": 3}]))
    add(6, ok, dumps(DOC_B))
    add(7, ok, dumps(DOC_A))
    add(8, ok, "{}")
    add(9, ok, dumps({"writeResults": [{"updateTime": "2024-03-05T14:07:10.000001Z"}, {}],
                      "status": [{}, {"code": 6, "message": "Document already exists."}]}))
    add(10, ok, dumps({"documents": [DOC_A], "nextPageToken": "p2"}), dumps({"documents": [DOC_B]}))
    # Failed statuses (indexes into the status table of FuzzSupport.cpp).
    info = {"@type": "type.googleapis.com/google.rpc.ErrorInfo", "reason": "SERVICE_DISABLED",
            "domain": "googleapis.com", "metadata": {"service": "firestore.googleapis.com", "consumer": "projects/p"}}
    add(3, 17, error_body(403, "PERMISSION_DENIED", "Cloud Firestore API has not been used in project p.", [info]))
    add(3, 17, error_body(403, "PERMISSION_DENIED", "Missing or insufficient permissions."))
    add(4, 18, error_body(404, "NOT_FOUND", "The database (default) does not exist for project p."))
    add(4, 18, error_body(404, "NOT_FOUND", 'Document "' + ROOT + '/users/x" not found.'))
    add(5, 15, error_body(400, "FAILED_PRECONDITION", "The query requires an index. You can create it here: "
                          "https://console.firebase.google.com/v1/r/project/p/firestore/indexes?create_composite=Cl"))
    add(7, 20, error_body(412, "FAILED_PRECONDITION", "the stored version does not match the required base version"))
    add(1, 16, error_body(401, "UNAUTHENTICATED", "Request had invalid authentication credentials."))
    add(0, 23, dumps({"error": "bad gateway"}))
    add(0, 10, "")
    return samples


def firestore_pages():
    # byte 0: even reads a document listing, odd a query's results.
    listing, results = bytes([0]), bytes([1])
    unsorted = dict(DOC_A, fields=dict(reversed(list(DOC_A["fields"].items()))))
    escaped = '{"documents":[{"name":"' + ROOT + '/c/e","fields":{"a\\"b":{"string\\u0056alue":"\\u00e9"},' \
              '"\\u00e9":{"integerValue":"-9223372036854775808"},"d":{"doubleValue":-0.0}}}]}'
    return [
        listing + dumps({"documents": [DOC_A, DOC_B, unsorted], "nextPageToken": "t2", "unknown": [1, {"x": None}]}).encode(),
        listing + b"{}",
        listing + escaped.encode(),
        listing + dumps({"documents": [{"name": ROOT + "/c/d", "fields": {"v": {"stringValue": "a", "integerValue": "1"},
                                                                          "w": {"integerValue": "1.5"}}}]}).encode(),
        results + dumps([{"readTime": "2024-03-05T14:07:09.123456Z"}, {"document": DOC_A, "readTime": "2024-03-05T14:07:09Z"},
                         {"document": None}, {"skippedResults": 3, "done": True}]).encode(),
        results + b"[]",
    ]


def project_list():
    ok = 0
    page1 = {"projects": [{"projectId": "b-proj", "projectNumber": "2", "name": "beta", "lifecycleState": "ACTIVE"},
                          {"projectId": "a-proj", "projectNumber": "1", "name": "Alpha", "lifecycleState": "ACTIVE"},
                          {"projectId": "gone", "projectNumber": "3", "name": "Gone",
                           "lifecycleState": "DELETE_REQUESTED"}],
             "nextPageToken": "n1"}
    page2 = {"projects": [{"projectId": "c", "projectNumber": "4", "name": "project 10", "lifecycleState": "ACTIVE"},
                          {"projectId": "d", "projectNumber": "5", "name": "project 9", "lifecycleState": "ACTIVE"}]}
    return [bytes([ok]) + dumps(page1).encode() + SEP + dumps(page2).encode(),
            bytes([ok]) + b"{}",
            bytes([17]) + error_body(403, "PERMISSION_DENIED", "The caller does not have permission").encode(),
            bytes([16]) + b"{}"]


EXTENDED = [
    '{"name":"Ada","age":{"$integer":"-42"},"score":1.5,"ok":true,"none":null}',
    '{"seen":{"$timestamp":"2026-01-01T00:00:00.000Z"},"at":{"$geoPoint":{"latitude":1.5,"longitude":-2.0}}}',
    '{"ref":{"$reference":"users/alice"},"raw":{"$bytes":"AAEC"},"list":[1,"x",{"$integer":"7"}],'
    '"map":{"inner":{"deeper":[[]]}}}',
    '{\n  "$integer": "top-level is a field",\n  "text": "line\\nbreak \\u00e9 \\ud83d\\ude00"\n}',
    '{"bad":{"$integer":"1.5"}}',
    '[1,2,3]',
    '{"a":1,"a":2}',
    '{"big":1e400}',
]


def extended_json():
    return [bytes([i * 37 % 256]) + text.encode() for i, text in enumerate(EXTENDED)]


def document_import():
    docs = [{"documentID": "oslo", "fields": {"name": "Oslo", "pop": {"$integer": "709000"}}, "path": "cities/oslo"},
            {"documentID": "bergen", "fields": {"tags": ["rain", {"$timestamp": "2024-01-01T00:00:00Z"}]},
             "path": "cities/bergen"}]
    csv_text = ('"documentPath","name","pop"\n'
                '"cities/oslo","{""value"":""Oslo""}","{""value"":{""$integer"":""709000""}}"\n'
                '"cities/bergen","{""value"":""=SUM(A1)""}",""\n')
    return [bytes([0]) + json.dumps(docs, indent=2).encode(),
            bytes([0]) + json.dumps(docs[0]).encode(),
            bytes([0]) + dumps({"documents": docs}).encode(),
            bytes([0]) + b'[{"documentPath":"a/../b","fields":{}}]',
            bytes([1]) + csv_text.encode(),
            bytes([3]) + ('\ufeffdocumentPath,\u200b=x\r\ncities/a,"{""value"":1}"\u2028cities/b,\n').encode(),
            bytes([1]) + b'name\nx\n']


def json_utility():
    texts = [('{"b": 1.50, "a": [2e3, -0, true, null, "\\u0061"]}', '{"a":[2000,0,true,null,"a"],"b":1.5}'),
             ('{"a":1,"\\u0061":2}', "$.a"),
             ('[{"x":{"y":[1,2,3]}}]', "$[0].x['y'][-1]"),
             ('"just a string"', "$"),
             ('{"a":', '$["a"]'),
             ('{"n": 146744073709551610.5, "m": 0.50}', "$.n")]
    return [bytes([i]) + a.encode() + SEP + b.encode() for i, (a, b) in enumerate(texts)]


def data_converter():
    json_rows = '[{"name":"Ada","age":36,"tags":["x"]},{"name":"=cmd","nested":{"k":null}}]'
    jsonl = '{"a":1}\r\n\n{"b":"two"}\r{"c":[1]}\n'
    csv_text = 'name,age,"note, with comma"\nAda,36,"said ""hi"""\nBob\n+1,2,3,4\n'
    # choice = from + 3 * to; formats json, jsonLines, csv.
    return [bytes([0 + 3 * 1]) + json_rows.encode(), bytes([0 + 3 * 2]) + json_rows.encode(),
            bytes([1 + 3 * 0]) + jsonl.encode(), bytes([1 + 3 * 2]) + jsonl.encode(),
            bytes([2 + 3 * 0]) + csv_text.encode(), bytes([2 + 3 * 2]) + csv_text.encode(),
            bytes([2 + 3 * 1]) + b'a,a\n1,2\n',
            # Fractions a double cannot hold: read as whole doubles.
            bytes([1 + 3 * 0]) + b'{"a":-92233700000000000.0792,"b":1.00000000000000000001}\n']


def oauth_callback():
    scheme = "com.googleusercontent.apps.1234-abc"
    return [bytes([0]) + (scheme + ":/oauth2redirect?state=state-1&code=4/0Ab%2Bc&scope=openid").encode(),
            bytes([0]) + (scheme + ":/oauth2redirect?state=state-1&error=access_denied").encode(),
            bytes([1]) + b"http://127.0.0.1:8765/callback?code=abc&state=state-1",
            bytes([2]) + (scheme + ":/oauth2redirect?state=s%20x&code=c").encode() + SEP + b"s x" + SEP +
            b"M25iVXpKU3puUjFaYWg3T1NDTDQtcW1ROUY5YXlwalNoc0hhakxifmZHag" + SEP + b"com.example.tamrel",
            bytes([0]) + (scheme + ":/oauth2redirect?state=state-1&state=state-1&code=x").encode()]


def oauth_replies():
    return [bytes([0, 0]) + b'{"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r",'
                            b'"scope":"  openid  email ","token_type":"Bearer","id_token":"x.y.z"}',
            bytes([1, 0]) + b'{"access_token":"new","expires_in":3600,"refresh_token":""}',
            bytes([1, 0]) + b'{"access_token":"ya29.b","expires_in":0.5}',
            bytes([0, 15]) + b'{"error":"invalid_grant","error_description":"Bad Request"}',
            bytes([1, 16]) + b'{"error":"invalid_client","error_description":"client_secret is missing."}',
            bytes([2, 0]) + b'{"sub":"1090","email":"ada@example.com","email_verified":true,"name":"Ada",'
                            b'"picture":"https://lh3.googleusercontent.com/a/x"}',
            bytes([2, 16]) + b'{"error":"invalid_token"}']


def key_file(pem):
    return dumps({"type": "service_account", "project_id": "tamrel-fuzz", "private_key_id": "0123456789abcdef",
                  "private_key": pem, "client_email": "fuzz@tamrel-fuzz.iam.gserviceaccount.com",
                  "client_id": "1", "auth_uri": "https://accounts.google.com/o/oauth2/auth",
                  "token_uri": "https://oauth2.googleapis.com/token", "universe_domain": "googleapis.com"})


def keychain_records(pem):
    return [bytes([0]) + b'{"accessToken":"access","expiresAt":10.5,"refreshToken":"refresh","scopes":["openid","email"]}',
            bytes([0]) + b'{"accessToken":"a","expiresAt":1e9,"scopes":[],"other":true}',
            bytes([0]) + b'{"accessToken":"a","expiresAt":1e300,"scopes":[]}',
            bytes([0]) + b'{"accessToken":"access","expiresAt":10.5,"refreshToken":"","scopes":["openid"]}',
            bytes([1]) + key_file(pem).encode(),
            bytes([3]) + key_file(pem).encode()]


def service_account_key(pem, der):
    body = "".join(pem.strip().splitlines()[1:-1])
    return [bytes([0, 0]) + key_file(pem).encode(),
            bytes([1, 0]) + pem.encode(),
            bytes([1, 0]) + ("-----BEGIN PRIVATE KEY-----\n" + body[:64] + "\n-----END PRIVATE KEY-----\n").encode(),
            bytes([2, 0]) + der,
            bytes([3, 0x1b]) + der[:80],
            bytes([3, 0x86]) + bytes([0x30, 0x84, 0, 0, 0, 3, 2, 1, 0])]


def instant_and_base64():
    return [b"2024-03-05T14:07:09.123456Z", b"2024-03-05t14:07:09+01:00", b"1999-12-31T23:59:60Z",
            b"0000-01-01T00:00:00.1234567891Z", b"AAEC", b"QUJD-_8", b"QR==", b"\x00\x01\x02\xff"]


def text_tools():
    return [bytes([0]) + b"1700000000", bytes([1]) + b"  1700000000123  ", bytes([2]) + b"-0.25",
            bytes([3]) + b"2026-01-01T00:00:00+05:45", bytes([4]) + b"1e300", bytes([5]) + b"12.5e1",
            bytes([0]) + "e\u0301 👩‍👩‍👧 ~%/?".encode(), bytes([0]) + b"bad \xff\xfe utf8"]


def store_text(records):
    """A store file as the stores' writers lay it out: pretty-printed with two
    spaces, members sorted by name, UTF-8 as it is."""
    return json.dumps(records, indent=2, sort_keys=True, ensure_ascii=False, separators=(",", ": ")).encode()


def store_files():
    # The members are the ones the writers write (AccountRecord, SavedQuery,
    # OperationHistoryEntry); the unit tests check that each account and
    # saved-query seed reads and is written back byte for byte.
    account = {"account": {"id": "00000000-0000-4000-8000-000000000001", "kind": "google",
                           "displayName": "Ada", "email": "ada@example.com", "providerUserID": "1090"},
               "projects": [{"projectId": "p", "projectNumber": "1", "name": "P", "lifecycleState": "ACTIVE"}],
               "favoriteProjectIDs": ["p"], "lastOpenedProjectID": "p",
               "environmentOverrides": {"p": {"production": {}}, "q": {"custom": {"_0": "QA"}}},
               "createdAt": "2024-03-05T14:07:09.123Z"}
    robot = {"account": {"id": "00000000-0000-4000-8000-00000000000A", "kind": "serviceAccount",
                         "displayName": "tamrel-fuzz", "email": "fuzz@tamrel-fuzz.iam.gserviceaccount.com"},
             "projects": [{"projectId": "tamrel-fuzz", "projectNumber": "", "name": "tamrel-fuzz",
                           "lifecycleState": "ACTIVE"}],
             "favoriteProjectIDs": [], "environmentOverrides": {}, "createdAt": "2024-03-05T14:07:09.123456Z"}
    entry = {"id": "00000000-0000-4000-8000-000000000002", "accountID": "00000000-0000-4000-8000-000000000001",
             "projectID": "p", "databaseID": "(default)", "path": "users/a", "operation": "update",
             "before": DOC_A, "after": DOC_B, "timestamp": "2024-03-05T14:07:09.123456Z",
             "outcome": {"failed": {"message": "Nope."}}}
    query = {"id": "00000000-0000-4000-8000-000000000003", "name": "Adults",
             "query": {"collectionID": "users", "limit": 20,
                       "filters": [{"id": "00000000-0000-4000-8000-000000000004", "fieldPath": "age",
                                    "operation": "GREATER_THAN_OR_EQUAL", "value": {"integerValue": "18"}}],
                       "orderBy": [{"id": "00000000-0000-4000-8000-000000000005", "fieldPath": "age",
                                    "direction": "DESCENDING"}]},
             "accountID": "00000000-0000-4000-8000-000000000001", "projectID": "p", "databaseID": "(default)", "isFavorite": True,
             "createdAt": "2024-03-05T14:07:09.000Z", "updatedAt": "2024-03-05T14:07:10.000Z"}
    demo_query = {"id": "00000000-0000-4000-8000-000000000006", "name": "Ünïcode & \"quotes\"",
                  "query": {"collectionID": "users/u1/orders", "limit": 1000,
                            "filters": [{"id": "00000000-0000-4000-8000-000000000007", "fieldPath": "tags",
                                         "operation": "ARRAY_CONTAINS_ANY",
                                         "value": {"arrayValue": {"values": [{"stringValue": "a"},
                                                                             {"nullValue": "NULL_VALUE"}]}}}],
                            "orderBy": [{"id": "00000000-0000-4000-8000-000000000008", "fieldPath": "total",
                                         "direction": "ASCENDING"}]},
                  "projectID": "demo-project", "databaseID": "(default)", "isFavorite": False,
                  "createdAt": "2024-03-05T14:07:09.000Z", "updatedAt": "2024-03-05T14:07:09.000Z"}
    return [bytes([0]) + store_text([account, robot]), bytes([1]) + json.dumps([entry], indent=2).encode(),
            bytes([2]) + store_text([query, demo_query]), bytes([0]) + b"[]", bytes([1]) + json.dumps([dict(entry, operation="create", before=None, outcome={"succeeded": {}})]).encode(),
            bytes([1]) + b"{}",
            # What editors and crashes leave: a byte-order mark in front, zero
            # bytes in place of the text or after it.
            bytes([1]) + b"\xef\xbb\xbf" + json.dumps([entry], indent=2).encode(), bytes([1]) + bytes(16),
            bytes([1]) + json.dumps([entry], indent=2).encode() + bytes(4)]


def update_feed():
    # Even: the release JSON the target signs with its own key; odd: a feed as
    # the server sends it (signed with no key the target trusts).
    releases = [{"version": "1.2.0", "releasePage": "https://example.com/tamrel/1.2.0"},
                {"version": "10.0.0.1", "releasePage": "https://example.com/r?x=1#y"},
                {"version": "1.x", "releasePage": "https://example.com/"},
                {"version": "2", "releasePage": "http://example.com/"},
                {"version": "", "releasePage": "https://"}]
    samples = [bytes([0]) + dumps(r).encode() for r in releases]
    samples += [bytes([0]) + b'{"version": 1}', bytes([0]) + b"[]"]
    import base64
    payload = base64.b64encode(dumps(releases[0]).encode()).decode()
    samples += [bytes([1]) + dumps({"payload": payload, "signature": base64.b64encode(bytes(64)).decode()}).encode(),
                bytes([1]) + dumps({"payload": payload}).encode(),
                bytes([1]) + dumps({"payload": "not base64!", "signature": ""}).encode(),
                bytes([1]) + b"not json"]
    return samples


def single_instance_message():
    return [bytes([0]) + b"reopen\n", bytes([0]) + b"com.example.tamrel-test:/oauth2redirect?state=S&code=4%2Fc\n",
            bytes([1]) + b"com.googleusercontent.apps.123-abc:/oauth2redirect?code=c&state=s\n",
            bytes([0]) + b"COM.EXAMPLE.TAMREL-TEST:/x\n", bytes([0]) + b"reopen\nreopen\n",
            bytes([0]) + b"com.example.tamrel-test:/a b\n", bytes([3]) + b"x:\n", bytes([0]) + b"reopen"]


def main():
    with open(os.path.join(HERE, "seed-key.pem")) as f:
        pem = f.read()
    import base64
    der = base64.b64decode("".join(pem.strip().splitlines()[1:-1]))
    write("FirestoreRepliesFuzzer", firestore_replies())
    write("FirestorePagesFuzzer", firestore_pages())
    write("ProjectListFuzzer", project_list())
    write("ExtendedJSONFuzzer", extended_json())
    write("DocumentImportFuzzer", document_import())
    write("JSONUtilityFuzzer", json_utility())
    write("DataConverterFuzzer", data_converter())
    write("OAuthCallbackFuzzer", oauth_callback())
    write("OAuthRepliesFuzzer", oauth_replies())
    write("KeychainRecordsFuzzer", keychain_records(pem))
    write("ServiceAccountKeyFuzzer", service_account_key(pem, der))
    write("InstantAndBase64Fuzzer", instant_and_base64())
    write("TextToolsFuzzer", text_tools())
    write("StoreFilesFuzzer", store_files(), replace=True)
    write("UpdateFeedFuzzer", update_feed())
    write("SingleInstanceMessageFuzzer", single_instance_message())


if __name__ == "__main__":
    main()
