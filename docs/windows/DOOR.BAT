@echo off
rem DOOR.BAT door node [arguments]: the door (a program or a
rem batch file) on node n with the alias and standard graphics,
rem the drop files put back when it returns.  Set once: the path
rem of QUELL.EXE, and where each node's QUELL.CFG is.
set QUELLEXE=C:\QUELL\QUELL.EXE
set QUELL=C:\BBS\NODE%2
if not exist "%QUELLEXE%" goto noquell
rem --check touches nothing; a setup it finds wrong runs no door.
rem Its 2 is a warning: the door runs, but a door may still see the
rem real name or RIP.  2 is tested first: "if errorlevel 1" takes 2 too.
"%QUELLEXE%" --check < NUL > NUL
if errorlevel 2 if not errorlevel 3 goto warned
if errorlevel 1 goto badsetup
:apply
rem The drop directory, where QUELL.DAT goes, as --check names it.
set QDROP=
for /f "tokens=1,2,*" %%a in ('call "%QUELLEXE%" --check ^< NUL') do (
if "%%a %%b"=="drop directory:" set "QDROP=%%c"
)
"%QUELLEXE%" < NUL
if errorlevel 255 goto failed
rem Whose record the apply left: its alias and real name.
call :caller QMINE
rem CALL: a door that is a batch file comes back, to the undo.
call %1 %3 %4 %5 %6 %7 %8 %9
rem A record that another caller's apply put there (the node was
rem handed on while the door ran) is that caller's to put back.
call :caller QNOW
setlocal EnableDelayedExpansion
if not "!QMINEA!|!QMINEB!"=="!QNOWA!|!QNOWB!" (endlocal & goto handed)
endlocal
"%QUELLEXE%" /U < NUL > NUL
goto end
:handed
echo DOOR.BAT: QUELL.DAT is now another caller's: no undo.
goto end
:warned
echo DOOR.BAT: QUELL --check warns: the door runs, but may see
echo the real name or RIP where these lines say.
"%QUELLEXE%" --check < NUL
goto apply
:noquell
echo DOOR.BAT: no %QUELLEXE%: set its path at the top.
goto end
:badsetup
echo DOOR.BAT: QUELL --check finds a problem: no door.
"%QUELLEXE%" --check < NUL
goto end
:failed
echo DOOR.BAT: QUELL.EXE could not start: no door.
goto end
rem :caller NAME: NAMEA and NAMEB are lines 2 and 3 of QUELL.DAT.
:caller
set %1A=
set %1B=
if not defined QDROP goto :eof
if not exist "%QDROP%QUELL.DAT" goto :eof
for /f "usebackq skip=1 delims=" %%l in ("%QDROP%QUELL.DAT") do (
if defined %1A if not defined %1B set "%1B=%%l"
if not defined %1A set "%1A=%%l"
)
goto :eof
:end
