#!/usr/bin/env python3
"""Checks a GitHub Actions workflow file that cannot be run here: it must parse as YAML
and have the keys a workflow needs (name, on, jobs; each job runs-on and steps; each step
uses or run, and with only beside uses; a matrix's entries are used consistently), and
keep the project's rules for its Windows jobs:
- every job has a time limit (timeout-minutes);
- no MSYS2 (no msys2 action, no msys2 shell);
- a job that runs on Windows only downloads, runs and uploads: no checkout and no action
  but download-artifact and upload-artifact, and it uploads something whatever the
  outcome (an upload step with `if: always()`);
- in cmd scripts, a for-loop variable that holds a path is expanded without its quotes
  (%%~k) and then quoted, never "%%k".
Usage: check-workflow.py FILE. Exits non-zero and names each problem."""
import re
import sys

import yaml


def main(path):
    problems = []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if "\t" in text:
        problems.append("a tab character (YAML indents with spaces)")
    try:
        doc = yaml.safe_load(text)
    except yaml.YAMLError as error:
        print(f"check-workflow: {path}: not YAML: {error}", file=sys.stderr)
        return 1
    if not isinstance(doc, dict):
        print(f"check-workflow: {path}: not a mapping", file=sys.stderr)
        return 1
    # YAML 1.1 reads the bare key `on` as true.
    triggers = doc.get("on", doc.get(True))
    if not doc.get("name"):
        problems.append("no name")
    if not triggers:
        problems.append("no `on` (no trigger)")
    jobs = doc.get("jobs")
    if not isinstance(jobs, dict) or not jobs:
        problems.append("no jobs")
        jobs = {}
    for job_id, job in jobs.items():
        where = f"job {job_id}"
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_-]*", str(job_id)):
            problems.append(f"{where}: not a valid job id")
        if not isinstance(job, dict):
            problems.append(f"{where}: not a mapping")
            continue
        if "runs-on" not in job:
            problems.append(f"{where}: no runs-on")
        steps = job.get("steps")
        if not isinstance(steps, list) or not steps:
            problems.append(f"{where}: no steps")
            steps = []
        if not isinstance(job.get("timeout-minutes"), int):
            problems.append(f"{where}: no timeout-minutes")
        matrix = (job.get("strategy") or {}).get("matrix") or {}
        oses = [str(job.get("runs-on", ""))] + [str(o) for o in (matrix.get("os") or [])]
        on_windows = any("windows" in o for o in oses)
        keys = set(k for k in matrix if k not in ("include", "exclude"))
        for entry in matrix.get("include", []) or []:
            keys.update(entry.keys())
        used = set(re.findall(r"\$\{\{\s*matrix\.([A-Za-z0-9_-]+)\s*\}\}", yaml.safe_dump(job)))
        for key in sorted(used - keys):
            problems.append(f"{where}: uses matrix.{key}, which the matrix does not define")
        for index, step in enumerate(steps, 1):
            at = f"{where}, step {index}"
            if not isinstance(step, dict):
                problems.append(f"{at}: not a mapping")
                continue
            if ("uses" in step) == ("run" in step):
                problems.append(f"{at}: needs exactly one of uses and run")
            if "with" in step and "uses" not in step:
                problems.append(f"{at}: with without uses")
            if "uses" in step and not re.fullmatch(r"[\w.-]+/[\w./-]+@[\w.-]+", str(step["uses"])):
                problems.append(f"{at}: uses {step['uses']!r} is not OWNER/REPO@REF")
            uses = str(step.get("uses", ""))
            shell = str(step.get("shell", (job.get("defaults") or {}).get("run", {}).get("shell", "")))
            if "msys2" in uses.lower() or "msys2" in shell.lower():
                problems.append(f"{at}: MSYS2")
            if on_windows and uses and not re.match(r"actions/(download|upload)-artifact@", uses):
                problems.append(f"{at}: a Windows job only downloads and runs, yet uses {uses}")
            if re.search(r'"%%[A-Za-z]', str(step.get("run", ""))):
                problems.append(f'{at}: "%%x" in a cmd script: write "%%~x"')
        if on_windows and not any(
            str(s.get("uses", "")).startswith("actions/upload-artifact@")
            and "always()" in str(s.get("if", ""))
            for s in steps
            if isinstance(s, dict)
        ):
            problems.append(f"{where}: a Windows job that keeps no artifact whatever the outcome")
    for problem in problems:
        print(f"check-workflow: {path}: {problem}", file=sys.stderr)
    if not problems:
        print(f"check-workflow: {path}: {len(jobs)} job(s): OK")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: check-workflow.py FILE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
