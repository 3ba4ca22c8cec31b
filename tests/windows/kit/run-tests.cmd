@echo off
rem Runs the streampull test kit on this machine, without administrator rights:
rem registers the kit's streampull.dll for the current user, runs every test program
rem (test_*.exe), plays each clip in media\ through a Filter Graph Manager graph with the
rem filter as its source (graph_check.exe, counts from media\expected.txt), unregisters
rem the module and prints one summary line. Exit status 0 when everything passed, else 1.
setlocal EnableDelayedExpansion
cd /d "%~dp0"
set /a ran=0
set /a failed=0

echo == registering streampull.dll for the current user
regsvr32 /s /n /i:user streampull.dll
if errorlevel 1 (
  echo run-tests: registering streampull.dll for the current user FAILED
  set /a failed+=1
  goto unregister
)

for %%t in (test_*.exe) do (
  set /a ran+=1
  echo == %%t
  "%%t"
  if errorlevel 1 (
    echo run-tests: %%t FAILED
    set /a failed+=1
  )
)

for /f "usebackq tokens=1-3" %%a in ("media\expected.txt") do (
  set /a ran+=1
  echo == graph_check media\%%a
  graph_check.exe "media\%%a" %%b %%c
  if errorlevel 1 (
    echo run-tests: graph of %%a FAILED
    set /a failed+=1
  )
)

:unregister
echo == unregistering streampull.dll for the current user
regsvr32 /s /u /n /i:user streampull.dll
if errorlevel 1 (
  echo run-tests: unregistering streampull.dll FAILED
  set /a failed+=1
)

if !failed! equ 0 (
  echo run-tests: PASSED: !ran! test programs and graphs, exit status 0
  exit /b 0
)
echo run-tests: FAILED: !failed! failures in !ran! test programs and graphs, exit status 1
exit /b 1
