; The Windows installer of the add-ons (scripts/build-windows.sh makes it):
;   makensis -DVERSION=1.0.0 -DFILES=<file lists> -DOUTFILE=<setup.exe> quvix-addons.nsi
; Finds the Quvix client through its registry key (the 32-bit view, where the 32-bit
; client writes it), puts Update beside the client's program and Readback in its
; Add-ons folder, each with the DLLs it loads, and adds Start menu entries. The
; uninstaller takes away exactly that. /S installs and uninstalls silently.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
Name "Quvix add-ons ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${FILES}"

!define CLIENT_KEY "Software\Tesmor Group\Quvix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuvixAddons"
!define UNINSTALLER "Uninstall Quvix add-ons.exe"

Var ClientDir
Var AddonsDir

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The client's folder from its key's default value (the path of its program); the
; 64-bit view only when the 32-bit one has no key.
Function FindClient
    SetRegView 32
    ReadRegStr $0 HKLM "${CLIENT_KEY}" ""
    ${If} $0 == ""
        SetRegView 64
        ReadRegStr $0 HKLM "${CLIENT_KEY}" ""
    ${EndIf}
    SetRegView 64
    ${If} $0 == ""
        MessageBox MB_ICONSTOP|MB_OK "The Quvix client was not found: its registry key HKEY_LOCAL_MACHINE\${CLIENT_KEY} is missing. Install the client first." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    ${GetParent} $0 $ClientDir
    StrCpy $AddonsDir "$ClientDir\Add-ons"
FunctionEnd

Function .onInit
    Call FindClient
FunctionEnd

Section "Add-ons"
    SetShellVarContext all
    SetOutPath "$ClientDir"
    !insertmacro QUVIX_FILES_UPDATE
    SetOutPath "$AddonsDir"
    !insertmacro QUVIX_FILES_READBACK
    SetOutPath "$AddonsDir"
    WriteUninstaller "$AddonsDir\${UNINSTALLER}"

    CreateDirectory "$SMPROGRAMS\Quvix"
    CreateShortcut "$SMPROGRAMS\Quvix\Update Quvix.lnk" "$ClientDir\Update.exe"
    CreateShortcut "$SMPROGRAMS\Quvix\Quvix Log Viewer.lnk" "$AddonsDir\Readback.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quvix add-ons"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Quvix add-on team"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$ClientDir"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$AddonsDir\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$AddonsDir\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
    ReadRegStr $ClientDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $ClientDir == ""
        ; Started by hand from the Add-ons folder.
        ${GetParent} "$EXEDIR" $ClientDir
    ${EndIf}
    StrCpy $AddonsDir "$ClientDir\Add-ons"
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    !insertmacro QUVIX_REMOVE_UPDATE "$ClientDir"
    !insertmacro QUVIX_REMOVE_READBACK "$AddonsDir"
    Delete "$AddonsDir\${UNINSTALLER}"
    ; Only when empty: the client and other add-ons may keep files there.
    RMDir "$AddonsDir"
    Delete "$SMPROGRAMS\Quvix\Update Quvix.lnk"
    Delete "$SMPROGRAMS\Quvix\Quvix Log Viewer.lnk"
    RMDir "$SMPROGRAMS\Quvix"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
