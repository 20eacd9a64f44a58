"""The requests that a page made, from the NetLog of a Chromium run (--log-net-log), for
conformance_report_test: the URL of every request that the browser started for a page rather than
for itself (its updater, its account checks: their initiator is "not an origin"), one a line.

    python3 tests/page_requests.py NETLOG.json
"""
import json
import sys


def main():
    log = json.load(open(sys.argv[1], encoding="utf-8"))
    start = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    for event in log["events"]:
        params = event.get("params", {})
        # A job's end repeats its source without its parameters.
        if event["type"] == start and "url" in params and params.get("initiator") != "not an origin":
            print(params["url"])


main()
