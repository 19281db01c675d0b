"""Adds up CTest's JUnit reports into the test command's totals.

    test_totals.py NAME=REPORT...

Prints a line per report (its passes, failures, skips, and the names of
what failed), then "N passed, N failed" over all of them. CTest counts a
test that could not run (its fixture failed, its program is missing) as
failed, and one that exited with its SKIP_RETURN_CODE as skipped; so does
this. A report that is missing or unreadable counts as one failure: the
run that should have written it did not finish. Exits 1 when anything
failed.
"""
import sys
import xml.etree.ElementTree as ElementTree

# The reasons CTest gives a test it counts as skipped.
SKIPPED = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


def outcome(case):
    status = case.get("status")
    if status == "run":
        return "passed"
    if status == "disabled":
        return "skipped"
    if status == "notrun":
        skipped = case.find("skipped")
        if skipped is not None and skipped.get("message", "").startswith(SKIPPED):
            return "skipped"
    return "failed"


def main():
    passed = failed = 0
    for argument in sys.argv[1:]:
        name, _, path = argument.partition("=")
        try:
            cases = ElementTree.parse(path).getroot().iter("testcase")
        except (OSError, ElementTree.ParseError) as error:
            print(f"{name}: no report ({error})")
            failed += 1
            continue
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        failures = []
        for case in cases:
            result = outcome(case)
            counts[result] += 1
            if result == "failed":
                failures.append(case.get("name"))
        line = f"{name}: {counts['passed']} passed, {counts['failed']} failed"
        if counts["skipped"]:
            line += f", {counts['skipped']} skipped"
        if failures:
            line += " (" + ", ".join(failures) + ")"
        print(line)
        passed += counts["passed"]
        failed += counts["failed"]
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
