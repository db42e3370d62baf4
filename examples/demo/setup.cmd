@echo off
rem The demo's setup program on Windows: started by the self-extractor in
rem the folder it extracted into. A batch file started from a GUI program
rem gets a console of its own, so with DEMO_REPORT set it writes its report
rem to that file instead.
if defined DEMO_REPORT (call :report %* > "%DEMO_REPORT%") else (call :report %*)
exit /b 3

:report
echo     setup.cmd: working directory %CD%
echo     setup.cmd: arguments: %*
echo     setup.cmd: files found:
for /r %%f in (*) do echo       %%f
echo     setup.cmd: exiting with code 3
exit /b 0
