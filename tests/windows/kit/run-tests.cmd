@echo off
rem Runs the streampull test kit on this machine: registers the kit's streampull.dll (the
rem release DLL) for the machine when this prompt is elevated, else for the current user
rem (COM ignores per-user classes in elevated processes), runs every test program
rem (test_*.exe), plays each clip in media\ through the system's splitter into counting
rem sinks (graph_check.exe, the filter made through COM and from the DLL), unregisters
rem what it registered and prints one summary line, the last. Any non-zero exit of a
rem program, a crash or a program that cannot start is a failure, with its reason.
rem
rem   run-tests.cmd [OUTPUT_FOLDER]
rem
rem OUTPUT_FOLDER (default: output\ in the kit) receives each test program's results as
rem GoogleTest XML. Exit status 0 when everything passed, else 1.
rem The kit build writes the kit's bitness into the next line.
setlocal EnableExtensions EnableDelayedExpansion
set "bits=@KIT_BITS@"
set "kit=%~dp0"
set "dll=%kit%streampull.dll"
set "out=%~f1"
if "%~1"=="" set "out=%kit%output"
if not exist "%out%\" mkdir "%out%"
set /a ran=0
set /a failed=0
set "failures="

rem regsvr32 of the kit's bitness: on 64-bit Windows the 32-bit one is in SysWOW64.
set "regsvr32=%SystemRoot%\System32\regsvr32.exe"
if "%bits%"=="32" if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set "regsvr32=%SystemRoot%\SysWOW64\regsvr32.exe"

rem fltMC answers only in an elevated process.
"%SystemRoot%\System32\fltMC.exe" >nul 2>&1
if !errorlevel! equ 0 (
  set "scope=machine"
  set "register="
  set "unregister=/u"
  echo == this prompt is elevated: registering streampull.dll for the machine
) else (
  set "scope=user"
  set "register=/n /i:user"
  set "unregister=/u /n /i:user"
  echo == this prompt is not elevated: registering streampull.dll for the current user
)
echo == "%regsvr32%" /s !register! "%dll%"
"%regsvr32%" /s !register! "%dll%"
if !errorlevel! neq 0 (
  echo run-tests: registering streampull.dll for the !scope! FAILED: regsvr32 exit code !errorlevel!
  set /a failed+=1
  set "failures=!failures! registration"
)

for %%t in ("%kit%test_*.exe") do (
  call :run "%%~nt" "%%~ft" "--gtest_output=xml:%out%\%%~nt.xml"
)
for %%c in ("%kit%media\*.avi" "%kit%media\*.wav" "%kit%media\*.mpg") do (
  call :run "graph_check %%~nxc" "%kit%graph_check.exe" "%%~fc"
)

echo == "%regsvr32%" /s !unregister! "%dll%"
"%regsvr32%" /s !unregister! "%dll%"
if !errorlevel! neq 0 (
  echo run-tests: unregistering streampull.dll for the !scope! FAILED: regsvr32 exit code !errorlevel!
  set /a failed+=1
  set "failures=!failures! unregistration"
)

if !failed! equ 0 (
  echo run-tests: PASSED: !ran! programs, streampull.dll registered for the !scope! and unregistered
  exit /b 0
)
echo run-tests: FAILED: !failed! failure^(s^) in !ran! programs ^(!failures! ^), streampull.dll registered for the !scope!
exit /b 1

rem :run NAME PROGRAM [ARGUMENT]: runs PROGRAM; any exit code but 0 is a failure, named
rem with the reason when it is one of the system's codes for a crash or a failed start.
:run
set /a ran+=1
echo == %~1
if not exist "%~2" (
  echo run-tests: %~1 FAILED: "%~2" does not exist
  set /a failed+=1
  set "failures=!failures! %~1"
  exit /b 0
)
"%~2" %3
if !errorlevel! neq 0 (
  set "code=!errorlevel!"
  goto run_failed
)
exit /b 0
:run_failed
rem The code in eight hex digits, as the system's status tables write it.
cmd /c exit !code!
call set "hex=%%=ExitCode%%"
set "reason=exit code !code!"
if /i "!hex!"=="C0000005" set "reason=crashed: access violation (0xC0000005)"
if /i "!hex!"=="C00000FD" set "reason=crashed: stack overflow (0xC00000FD)"
if /i "!hex!"=="C0000374" set "reason=crashed: heap corruption (0xC0000374)"
if /i "!hex!"=="C0000409" set "reason=stopped by the system: stack buffer overrun or Control Flow Guard check (0xC0000409)"
if /i "!hex!"=="C000001D" set "reason=crashed: illegal instruction (0xC000001D)"
if /i "!hex!"=="80000003" set "reason=crashed: breakpoint (0x80000003)"
if /i "!hex!"=="C0000135" set "reason=could not start: a DLL it needs was not found (0xC0000135)"
if /i "!hex!"=="C0000139" set "reason=could not start: a function it imports was not found (0xC0000139)"
if /i "!hex!"=="C000007B" set "reason=could not start: not a valid program for this Windows (0xC000007B)"
if /i "!hex!"=="C0000142" set "reason=could not start: a DLL failed to initialise (0xC0000142)"
if "!code!"=="9009" set "reason=could not start: cmd did not find it (9009)"
echo run-tests: %~1 FAILED: !reason!
set /a failed+=1
set "failures=!failures! %~1"
exit /b 0
