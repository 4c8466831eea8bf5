; The Windows installer of the add-ons (scripts/build-windows.sh makes it):
;   makensis -DVERSION=1.0.0 -DVERSION4=1.0.0.0 -DFILES=<file list> -DOUTFILE=<setup.exe>
;            -DICON=<.ico> -DLICENCE=<licence text> -DSIZE_KB=<size> -DPUBLISHER=<name>
;            [-DSIGN=<command signing a file in place>] [-DCOMPRESSOR=zlib] quvix-addons.nsi
; Finds the Quvix client through its registry key (the 32-bit view, where the 32-bit
; client writes it), puts Update beside the client's program and Readback in its
; Add-ons folder, each with a folder of the DLLs only it loads, the licences beside
; Readback, and adds Start menu entries.
;
; The client's folder is not ours: the installer never writes over a file it finds
; there (it stops first and names them), and the uninstaller removes a file only while
; it is byte for byte the one installed (its SHA-256 is built in); a file changed since
; is left and named. /S installs and uninstalls silently.

Unicode true
Target amd64-unicode
!ifdef COMPRESSOR
SetCompressor ${COMPRESSOR} ; a test's quick build
!else
SetCompressor /SOLID lzma
; Each program carries its own copy of the same DLLs: a dictionary that spans both packs
; the second copy to almost nothing.
SetCompressorDictSize 64
!endif
RequestExecutionLevel admin
ManifestDPIAware true
ManifestLongPathAware true
Name "Quvix add-ons"
Caption "Quvix add-ons ${VERSION} Setup"
UninstallCaption "Quvix add-ons ${VERSION} Uninstall"
BrandingText "${PUBLISHER}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show

!ifdef SIGN
; The uninstaller is written inside the installer: signed before it is packed.
!uninstfinalize '"${SIGN}" "%1"'
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "WinMessages.nsh"

!define CLIENT_KEY "Software\Tesmor Group\Quvix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuvixAddons"
!define UNINSTALLER "Uninstall Quvix add-ons.exe"
!define MENU "$SMPROGRAMS\Quvix"

Var ClientDir
Var AddonsDir
Var ClientFound
Var DirectoryText
Var Found ; files found in the way, or left by the uninstaller

; --- pages ------------------------------------------------------------------------------
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs the Quvix add-ons ${VERSION} for the Quvix chat client:$\r$\n$\r$\n\
  Update Quvix, which installs and removes the client's add-ons, beside the client's program;$\r$\n$\r$\n\
  the Quvix Log Viewer, in the client's Add-ons folder.$\r$\n$\r$\n\
  Nothing of the client's is replaced: if a file of that name is already there, Setup stops and names it.$\r$\n$\r$\n\
  Click Next to continue."
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "The add-ons are under the MIT License; the libraries they ship under their own licences, all below."
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$DirectoryText"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "The Quvix client's folder"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW DirectoryShow
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start the Quvix Log Viewer"
!define MUI_FINISHPAGE_RUN_FUNCTION StartReadback
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.FoldersPage
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Quvix add-ons"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Quvix add-ons ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}. MIT License."

; --- the file list: one QUVIX_FILE line per installed file, used in three ways ----------
!include "${FILES}"

!macro QUVIX_FILE DIR TARGET SOURCE DIGEST
  !if ${QUVIX_MODE} == check
    ${If} ${FileExists} "${TARGET}"
      StrCpy $Found "$Found$\r$\n  ${TARGET}"
    ${EndIf}
  !else if ${QUVIX_MODE} == install
    SetOutPath "${DIR}"
    File "${SOURCE}"
  !else
    Push "${TARGET}"
    Push "${DIGEST}"
    Call un.RemoveIfUnchanged
  !endif
!macroend

; --- helpers ------------------------------------------------------------------------------
; Writes a line to standard error when there is one (a silent run started from a console
; or a script), so what a silent run stopped at or left is said there too.
!macro QUVIX_SAY_ERROR un
Function ${un}SayOnStandardError
    Exch $0
    Push $1
    Push $2
    System::Call 'kernel32::GetStdHandle(i -12) p .r1'
    ${If} $1 P<> 0
    ${AndIf} $1 P<> -1
        StrCpy $0 "$0$\r$\n"
        System::Call 'kernel32::lstrlenA(m r0) i .r2'
        System::Call 'kernel32::WriteFile(p r1, m r0, i r2, *i 0, p 0)'
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro QUVIX_SAY_ERROR ""
!insertmacro QUVIX_SAY_ERROR "un."

; --- install ------------------------------------------------------------------------------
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
        StrCpy $ClientFound 0
        StrCpy $INSTDIR "$PROGRAMFILES32\Quvix"
        StrCpy $DirectoryText "The Quvix client was not found: its registry key HKEY_LOCAL_MACHINE\${CLIENT_KEY} is missing. Choose the folder that holds the client's program: Update goes there, the Log Viewer into its Add-ons folder."
        ${If} ${Silent}
            Push "The Quvix client was not found: its registry key HKEY_LOCAL_MACHINE\${CLIENT_KEY} is missing. Install the client first."
            Call SayOnStandardError
            SetErrorLevel 2
            Quit
        ${EndIf}
        Return
    ${EndIf}
    StrCpy $ClientFound 1
    ${GetParent} $0 $INSTDIR
    StrCpy $DirectoryText "The Quvix client was found in the folder below (through its registry key). Update goes there, beside the client's program; the Log Viewer and the licences into its Add-ons folder."
FunctionEnd

Function .onInit
    Call FindClient
FunctionEnd

; The destination is the client's folder: shown, and editable only when the client was
; not found.
Function DirectoryShow
    ${If} $ClientFound == 1
        FindWindow $0 "#32770" "" $HWNDPARENT
        GetDlgItem $1 $0 1019
        SendMessage $1 ${EM_SETREADONLY} 1 0
        GetDlgItem $1 $0 1001
        EnableWindow $1 0
    ${EndIf}
FunctionEnd

; Started by the shell, not by this elevated installer, so it runs as the user.
Function StartReadback
    Exec '"$WINDIR\explorer.exe" "$AddonsDir\Readback.exe"'
FunctionEnd

; An earlier install of the add-ons is removed first by its own uninstaller, which takes
; away only what it installed.
Function RemoveEarlierInstall
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\Add-ons\${UNINSTALLER}"
        DetailPrint "Removing the add-ons installed earlier in $0"
        ExecWait '"$0\Add-ons\${UNINSTALLER}" /S _?=$0\Add-ons' $1
        Delete "$0\Add-ons\${UNINSTALLER}"
        RMDir "$0\Add-ons"
    ${EndIf}
FunctionEnd

Section "Add-ons"
    SetShellVarContext all
    StrCpy $ClientDir $INSTDIR
    StrCpy $AddonsDir "$ClientDir\Add-ons"
    Call RemoveEarlierInstall

    ; Nothing is written while any file of ours would land on one already there.
    StrCpy $Found ""
    !define QUVIX_MODE check
    !insertmacro QUVIX_FILES
    !undef QUVIX_MODE
    ${If} ${FileExists} "$AddonsDir\${UNINSTALLER}"
        StrCpy $Found "$Found$\r$\n  $AddonsDir\${UNINSTALLER}"
    ${EndIf}
    ${If} $Found != ""
        StrCpy $0 "Nothing was installed: these files are already there, and Setup does not replace files it did not install:$Found$\r$\n$\r$\nMove them away or uninstall what they belong to, then run Setup again."
        DetailPrint "$0"
        Push "$0"
        Call SayOnStandardError
        MessageBox MB_ICONSTOP|MB_OK "$0" /SD IDOK
        SetErrorLevel 3
        Quit
    ${EndIf}

    !define QUVIX_MODE install
    !insertmacro QUVIX_FILES
    !undef QUVIX_MODE
    SetOutPath "$AddonsDir"
    WriteUninstaller "$AddonsDir\${UNINSTALLER}"

    ; Each entry starts in its program's own folder, with its program's icon.
    CreateDirectory "${MENU}"
    SetOutPath "$ClientDir"
    CreateShortcut "${MENU}\Update Quvix.lnk" "$ClientDir\Update.exe" "" "$ClientDir\Update.exe" 0
    SetOutPath "$AddonsDir"
    CreateShortcut "${MENU}\Quvix Log Viewer.lnk" "$AddonsDir\Readback.exe" "" "$AddonsDir\Readback.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quvix add-ons"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$ClientDir\Update.exe,0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$ClientDir"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$AddonsDir\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$AddonsDir\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; --- uninstall ----------------------------------------------------------------------------
Function un.onInit
    SetRegView 64
    ReadRegStr $ClientDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $ClientDir == ""
        ; Started by hand from the Add-ons folder.
        ${GetParent} "$EXEDIR" $ClientDir
    ${EndIf}
    StrCpy $AddonsDir "$ClientDir\Add-ons"
    StrCpy $INSTDIR $ClientDir
FunctionEnd

; Names every folder the uninstaller touches, and what it takes from each.
Function un.FoldersPage
    !insertmacro MUI_HEADER_TEXT "Uninstall Quvix add-ons" "The add-ons' files are removed from these folders."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 100% "Quvix add-ons ${VERSION} are removed from these folders, and nothing else in them is touched:$\r$\n$\r$\n\
        $ClientDir$\r$\n      Update.exe and its folder Quvix.Update.Libraries$\r$\n$\r$\n\
        $AddonsDir$\r$\n      Readback.exe, its folder Quvix.Readback.Libraries, the licences folder and this uninstaller (the folder itself only when nothing else is left in it)$\r$\n$\r$\n\
        ${MENU}$\r$\n      the Start menu entries $\"Update Quvix$\" and $\"Quvix Log Viewer$\"$\r$\n$\r$\n\
        A file that was changed since it was installed is left where it is and named.$\r$\n$\r$\nClick Uninstall to continue."
    Pop $0
    GetDlgItem $0 $HWNDPARENT 1
    SendMessage $0 ${WM_SETTEXT} 0 "STR:&Uninstall"
    nsDialogs::Show
FunctionEnd

; Removes a file only while its SHA-256 is the one installed; otherwise it is named in
; $Found and left.
Function un.RemoveIfUnchanged
    Exch $1 ; the digest installed
    Exch
    Exch $0 ; the file
    Push $2
    ${If} ${FileExists} "$0"
        Push "$0"
        Call un.FileSha256
        Pop $2
        ${If} $2 == $1
            ClearErrors
            Delete "$0"
            ${If} ${Errors}
                StrCpy $Found "$Found$\r$\n  $0 (in use)"
            ${EndIf}
        ${Else}
            StrCpy $Found "$Found$\r$\n  $0"
        ${EndIf}
    ${EndIf}
    Pop $2
    Pop $0
    Pop $1
FunctionEnd

; The SHA-256 of a file in lower-case hexadecimal, through the system's cryptography
; provider; empty when the file cannot be read.
Function un.FileSha256
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    Push $8
    Push $9
    StrCpy $9 ""
    ; PROV_RSA_AES, CRYPT_VERIFYCONTEXT; CALG_SHA_256
    System::Call 'advapi32::CryptAcquireContextW(*p .r1, p 0, p 0, i 24, i 0xF0000000) i .r2'
    ${If} $2 <> 0
        System::Call 'advapi32::CryptCreateHash(p r1, i 0x800C, p 0, i 0, *p .r3) i .r2'
        ${If} $2 <> 0
            ; GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING
            System::Call 'kernel32::CreateFileW(w r0, i 0x80000000, i 1, p 0, i 3, i 0, p 0) p .r4'
            ${If} $4 P<> -1
                System::Alloc 65536
                Pop $5
                StrCpy $8 1
                ${Do}
                    System::Call 'kernel32::ReadFile(p r4, p r5, i 65536, *i .r6, p 0) i .r2'
                    ${If} $2 = 0
                        StrCpy $8 0
                        ${Break}
                    ${EndIf}
                    ${If} $6 = 0
                        ${Break}
                    ${EndIf}
                    System::Call 'advapi32::CryptHashData(p r3, p r5, i r6, i 0) i .r2'
                    ${If} $2 = 0
                        StrCpy $8 0
                        ${Break}
                    ${EndIf}
                ${Loop}
                System::Call 'kernel32::CloseHandle(p r4)'
                ${If} $8 = 1
                    System::Call 'advapi32::CryptGetHashParam(p r3, i 2, p r5, *i 32, i 0) i .r2'
                    ${If} $2 <> 0
                        ${For} $7 0 31
                            IntPtrOp $6 $5 + $7
                            System::Call '*$6(&i1 .r4)'
                            IntOp $4 $4 & 0xFF
                            IntFmt $4 "%02x" $4
                            StrCpy $9 "$9$4"
                        ${Next}
                    ${EndIf}
                ${EndIf}
                System::Free $5
            ${EndIf}
            System::Call 'advapi32::CryptDestroyHash(p r3)'
        ${EndIf}
        System::Call 'advapi32::CryptReleaseContext(p r1, i 0)'
    ${EndIf}
    StrCpy $0 $9
    Pop $9
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    StrCpy $Found ""
    !define QUVIX_MODE uninstall
    !insertmacro QUVIX_FILES
    !undef QUVIX_MODE
    ; Folders only when empty: the client and other add-ons may keep files there.
    !insertmacro QUVIX_FOLDERS
    Delete "$AddonsDir\${UNINSTALLER}"
    RMDir "$AddonsDir"
    Delete "${MENU}\Update Quvix.lnk"
    Delete "${MENU}\Quvix Log Viewer.lnk"
    RMDir "${MENU}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${If} $Found != ""
        StrCpy $0 "These files were changed since they were installed, or are in use, and were left where they are:$Found"
        DetailPrint "$0"
        Push "$0"
        Call un.SayOnStandardError
        MessageBox MB_ICONINFORMATION|MB_OK "$0" /SD IDOK
    ${EndIf}
SectionEnd
