<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
    <context>
        <name>ravelin</name>
        <message>
            <source>   Error saving data to file fragment: 	
   %s 	
   Do you want to try again? 	</source>
            <translation>   Fehler beim Speichern in das Dateifragment: 	
   %s 	
   Möchten Sie es noch einmal versuchen? 	</translation>
        </message>
        <message>
            <source>   Error storing the file buffer:  %s 	
   Next drive must have at least %llu KB of free space. 	</source>
            <translation>   Fehler beim Speichern des Dateipuffers:  %s 	
   Das nächste Laufwerk braucht mindestens %llu KB freien Platz. 	</translation>
        </message>
        <message>
            <source>   An earlier split of this file across disks stopped 	
   after fragment %llu: start it over, or resume it? 	</source>
            <translation>   Ein früheres Teilen dieser Datei auf Disketten endete 	
   nach Fragment %llu: von vorn beginnen oder fortsetzen? 	</translation>
        </message>
        <message>
            <source>Confirmation - Ravelin</source>
            <translation>Bestätigung - Ravelin</translation>
        </message>
        <message>
            <source>    Do you really wish to use the "Floppy" 	
    mode for the unremovable drive? 	</source>
            <translation>    Möchten Sie den Modus „Floppy“ wirklich 	
    für das nicht wechselbare Laufwerk verwenden? 	</translation>
        </message>
        <message>
            <source>    Can't  open  the  source  file. 	</source>
            <translation>    Die  Quelldatei  lässt  sich  nicht  öffnen. 	</translation>
        </message>
        <message>
            <source>   The source file has changed while it was being split. 	</source>
            <translation>   Die Quelldatei hat sich beim Teilen geändert. 	</translation>
        </message>
        <message>
            <source>  You need at least %llu bytes of free space 	
  on disk to save the file of checksums. 	
  Current disk has %llu bytes free. 	
  Please insert another disk and press OK. 	</source>
            <translation>  Zum Speichern der Prüfsummendatei werden mindestens 	
  %llu Bytes freier Platz auf dem Datenträger gebraucht. 	
  Der aktuelle Datenträger hat %llu Bytes frei. 	
  Bitte legen Sie einen anderen Datenträger ein und drücken Sie OK. 	</translation>
        </message>
        <message>
            <source>   Error saving the file of checksums: 	
   %s 	</source>
            <translation>   Fehler beim Speichern der Prüfsummendatei: 	
   %s 	</translation>
        </message>
        <message>
            <source>  You need at least %llu bytes of free space 	
  on disk to save the recovery files. 	
  Current disk has %llu bytes free. 	
  Please insert another disk and press OK. 	</source>
            <translation>  Zum Speichern der Wiederherstellungsdateien werden mindestens 	
  %llu Bytes freier Platz auf dem Datenträger gebraucht. 	
  Der aktuelle Datenträger hat %llu Bytes frei. 	
  Bitte legen Sie einen anderen Datenträger ein und drücken Sie OK. 	</translation>
        </message>
        <message>
            <source>   Error saving the recovery data %s: 	
   %s 	</source>
            <translation>   Fehler beim Speichern der Wiederherstellungsdaten %s: 	
   %s 	</translation>
        </message>
        <message>
            <source>   Recovery data for disks is computed from the source file 	
   once more after the last fragment: name the file, 	
   not standard input. 	</source>
            <translation>   Wiederherstellungsdaten für Datenträger werden nach dem letzten 	
   Fragment noch einmal aus der Quelldatei berechnet: nennen Sie die Datei, 	
   nicht die Standardeingabe. 	</translation>
        </message>
        <message>
            <source>     Can't find the file fragments folder 	</source>
            <translation>     Der Ordner der Dateifragmente ist nicht zu finden 	</translation>
        </message>
        <message>
            <source>   The set %s in %s is in use by a job of user %s. 	</source>
            <translation>   Der Satz %s in %s wird von einem Auftrag des Benutzers %s benutzt. 	</translation>
        </message>
        <message>
            <source>   The set %s in %s is in use by another job. 	</source>
            <translation>   Der Satz %s in %s wird von einem anderen Auftrag benutzt. 	</translation>
        </message>
        <message>
            <source>   The set %s in %s cannot be locked for the job: 	
   %s 	</source>
            <translation>   Der Satz %s in %s lässt sich für den Auftrag nicht sperren: 	
   %s 	</translation>
        </message>
        <message>
            <source>a symbolic link</source>
            <translation>ein symbolischer Link</translation>
        </message>
        <message>
            <source>a FIFO</source>
            <translation>ein FIFO</translation>
        </message>
        <message>
            <source>a folder</source>
            <translation>ein Ordner</translation>
        </message>
        <message>
            <source>a socket</source>
            <translation>ein Socket</translation>
        </message>
        <message>
            <source>a device</source>
            <translation>ein Gerät</translation>
        </message>
        <message>
            <source>a file this user may not read</source>
            <translation>eine Datei, die dieser Benutzer nicht lesen darf</translation>
        </message>
        <message>
            <source>   %s in %s is no lock file but %s: 	
   it is left alone, and the job locks the whole folder instead. 	</source>
            <translation>   %s in %s ist keine Sperrdatei, sondern %s: 	
   sie bleibt unberührt, und der Auftrag sperrt stattdessen den ganzen Ordner. 	</translation>
        </message>
        <message>
            <source>WARNING!</source>
            <translation>WARNUNG!</translation>
        </message>
        <message>
            <source>it is not this user's own folder, or others may write to it</source>
            <translation>er ist nicht der eigene Ordner dieses Benutzers, oder andere dürfen hineinschreiben</translation>
        </message>
        <message>
            <source>No record of this job can be kept (%s: %s); if it stops, it cannot be resumed.</source>
            <translation>Von diesem Auftrag kann keine Aufzeichnung geführt werden (%s: %s); wenn er abbricht, kann er nicht fortgesetzt werden.</translation>
        </message>
        <message>
            <source>   %s is not a record this program can take up: 	
   the job goes on as though there were none. 	</source>
            <translation>   %s ist keine Aufzeichnung, die dieses Programm fortsetzen kann: 	
   der Auftrag läuft weiter, als gäbe es keine. 	</translation>
        </message>
        <message>
            <source>   There is nothing to resume: no unfinished job of %s was recorded. 	
   The job starts from the beginning. 	</source>
            <translation>   Es gibt nichts fortzusetzen: kein unvollendeter Auftrag für %s wurde aufgezeichnet. 	
   Der Auftrag beginnt von vorn. 	</translation>
        </message>
        <message>
            <source>    The name of the file fragments folder expected. 	</source>
            <translation>    Der Name des Ordners der Dateifragmente fehlt. 	</translation>
        </message>
        <message>
            <source>    The name of the file to split/merge expected. 	</source>
            <translation>    Der Name der Datei zum Teilen/Zusammenfügen fehlt. 	</translation>
        </message>
        <message>
            <source>     Ports  logical  names  are  not  supported. 	</source>
            <translation>     Logische  Namen  von  Schnittstellen  werden  nicht  unterstützt. 	</translation>
        </message>
        <message>
            <source>     There was an error while creating/changing 	
     the file fragments folder. 	</source>
            <translation>     Beim Anlegen/Wechseln des Ordners der Dateifragmente 	
     ist ein Fehler aufgetreten. 	</translation>
        </message>
        <message>
            <source>   Error creating fragment file No %llu: 	
   %s 	</source>
            <translation>   Fehler beim Anlegen der Fragmentdatei Nr. %llu: 	
   %s 	</translation>
        </message>
        <message>
            <source>   Can't create the target file: 	
     %s 	</source>
            <translation>   Die Zieldatei lässt sich nicht anlegen: 	
     %s 	</translation>
        </message>
        <message>
            <source>%s belongs to %s, and only they may replace it</source>
            <translation>%s gehört %s, und nur dieser darf sie ersetzen</translation>
        </message>
        <message>
            <source>Browse for the file to split or merge</source>
            <translation>Die Datei zum Teilen oder Zusammenfügen suchen</translation>
        </message>
        <message>
            <source>Browse for the fragments folder</source>
            <translation>Den Ordner der Fragmente suchen</translation>
        </message>
        <message>
            <source>fragments fill each dis&amp;k</source>
            <translation>Fragment je Dis&amp;kette</translation>
        </message>
        <message>
            <source>&amp;KB in each fragment</source>
            <translation>&amp;KB je Fragment</translation>
        </message>
        <message>
            <source>A number of KB, or Floppy for fragments spread over removable disks</source>
            <translation>Eine Zahl von KB, oder Floppy für Fragmente, die über Wechseldatenträger verteilt werden</translation>
        </message>
        <message>
            <source>&amp;Stop</source>
            <translation>&amp;Stopp</translation>
        </message>
        <message>
            <source>&amp;Merge</source>
            <translation>&amp;Verbinden</translation>
        </message>
        <message>
            <source>&amp;Split</source>
            <translation>&amp;Teilen</translation>
        </message>
        <message>
            <source>&amp;Verify</source>
            <translation>&amp;Prüfen</translation>
        </message>
        <message>
            <source>Select the file to split/merge</source>
            <translation>Datei zum Teilen/Zusammenfügen wählen</translation>
        </message>
        <message>
            <source>All files (*.*)</source>
            <translation>Alle Dateien (*.*)</translation>
        </message>
        <message>
            <source>ZIP archives (*.zip)</source>
            <translation>ZIP-Archive (*.zip)</translation>
        </message>
        <message>
            <source>Executable files (*.exe)</source>
            <translation>Ausführbare Dateien (*.exe)</translation>
        </message>
        <message>
            <source>Select the file fragments folder</source>
            <translation>Ordner der Dateifragmente wählen</translation>
        </message>
        <message>
            <source>   Error reading the file fragment No %llu: 	
   %s 	
   Do you want to try again? 	</source>
            <translation>   Fehler beim Lesen des Dateifragments Nr. %llu: 	
   %s 	
   Möchten Sie es noch einmal versuchen? 	</translation>
        </message>
        <message>
            <source>   Error saving data to target file: 	
   %s 	
   Do you want to try again?</source>
            <translation>   Fehler beim Speichern in die Zieldatei: 	
   %s 	
   Möchten Sie es noch einmal versuchen?</translation>
        </message>
        <message>
            <source>   Error saving data to target file: 	
   %s 	</source>
            <translation>   Fehler beim Speichern in die Zieldatei: 	
   %s 	</translation>
        </message>
        <message>
            <source>    Can't find the first fragment 	 </source>
            <translation>    Das erste Fragment ist nicht zu finden 	 </translation>
        </message>
        <message>
            <source>     Can't open the file fragment  No %llu 	
     %s </source>
            <translation>     Das Dateifragment  Nr. %llu  lässt sich nicht öffnen 	
     %s </translation>
        </message>
        <message>
            <source>   The file fragment No %llu is shorter than the first one: 	
   the set may be damaged or mixed with another. 	</source>
            <translation>   Das Dateifragment Nr. %llu ist kürzer als das erste: 	
   der Satz ist vielleicht beschädigt oder mit einem anderen vermischt. 	</translation>
        </message>
        <message>
            <source>   The file fragment No %llu is missing: 	
   the fragments after it were not joined. 	</source>
            <translation>   Das Dateifragment Nr. %llu fehlt: 	
   die Fragmente danach wurden nicht angefügt. 	</translation>
        </message>
        <message>
            <source>    Can't remove the file fragment  No %llu	
    %s 	
    Press  Ignore  to  skip this error later. 	</source>
            <translation>    Das Dateifragment  Nr. %llu  lässt sich nicht entfernen	
    %s 	
    Drücken  Sie  Ignorieren,  um  diesen  Fehler  künftig  zu  übergehen. 	</translation>
        </message>
        <message>
            <source>   Can't open the file fragment No %llu: 	
   %s 	</source>
            <translation>   Das Dateifragment Nr. %llu lässt sich nicht öffnen: 	
   %s 	</translation>
        </message>
        <message>
            <source>Error reading the file of checksums: 	
%s</source>
            <translation>Fehler beim Lesen der Prüfsummendatei: 	
%s</translation>
        </message>
        <message>
            <source>Check result</source>
            <translation>Prüfergebnis</translation>
        </message>
        <message>
            <source>   Ravelin found CRC error for fragments 	
   No  %s 	</source>
            <translation>   Ravelin hat CRC-Fehler in den Fragmenten gefunden: 	
   Nr.  %s 	</translation>
        </message>
        <message>
            <source>   The number of found fragments is not 	
   equal to the number of stored checksums. 	</source>
            <translation>   Die Zahl der gefundenen Fragmente ist nicht 	
   gleich der Zahl der gespeicherten Prüfsummen. 	</translation>
        </message>
        <message>
            <source>   Ravelin found SHA-256 mismatch for fragments 	
   No  %s 	</source>
            <translation>   Ravelin hat abweichende SHA-256-Werte in den Fragmenten gefunden: 	
   Nr.  %s 	</translation>
        </message>
        <message>
            <source>   The SHA-256 of the rebuilt file differs 	
   from the one in the manifest. 	</source>
            <translation>   Der SHA-256 der wiederhergestellten Datei weicht 	
   von dem im Manifest ab. 	</translation>
        </message>
        <message>
            <source>   The SHA-256 manifest lists no line for the whole file: 	
   the rebuilt file was checked fragment by fragment only. 	</source>
            <translation>   Das SHA-256-Manifest hat keine Zeile für die ganze Datei: 	
   die wiederhergestellte Datei wurde nur Fragment für Fragment geprüft. 	</translation>
        </message>
        <message>
            <source>
   The set is whole again, and so is the file joined from it. 	</source>
            <translation>
   Der Satz ist wieder vollständig, und ebenso die daraus zusammengefügte Datei. 	</translation>
        </message>
        <message>
            <source>Recovery data</source>
            <translation>Wiederherstellungsdaten</translation>
        </message>
        <message>
            <source>
   The set is whole again. 	</source>
            <translation>
   Der Satz ist wieder vollständig. 	</translation>
        </message>
        <message>
            <source>   Recovery data: %s. 	</source>
            <translation>   Wiederherstellungsdaten: %s. 	</translation>
        </message>
        <message>
            <source>no recovery files %s.par2</source>
            <translation>keine Wiederherstellungsdateien %s.par2</translation>
        </message>
        <message>
            <source>%s: %s</source>
            <translation>%s: %s</translation>
        </message>
        <message>
            <source>   The set could not be repaired: 	
   %s; 	
   nothing changed. 	</source>
            <translation>   Der Satz konnte nicht repariert werden: 	
   %s; 	
   nichts wurde geändert. 	</translation>
        </message>
        <message>
            <source>   %s; 	
   nothing was rebuilt from it. 	</source>
            <translation>   %s; 	
   daraus wurde nichts neu erstellt. 	</translation>
        </message>
        <message>
            <source>   All %llu fragments are there, but the set has 	
   no checksum file and no SHA-256 manifest: 	
   their contents cannot be checked. 	</source>
            <translation>   Alle %llu Fragmente sind da, aber der Satz hat 	
   keine Prüfsummendatei und kein SHA-256-Manifest: 	
   ihr Inhalt lässt sich nicht prüfen. 	</translation>
        </message>
        <message>
            <source>   All %llu fragments are present and intact. 	</source>
            <translation>   Alle %llu Fragmente sind vorhanden und unversehrt. 	</translation>
        </message>
        <message>
            <source>   Ravelin found faults in the set of fragments: 	</source>
            <translation>   Ravelin hat Fehler im Satz der Fragmente gefunden: 	</translation>
        </message>
        <message>
            <source>
   and %zu fragments more. 	</source>
            <translation>
   und %zu weitere Fragmente. 	</translation>
        </message>
        <message>
            <source>
   No  %llu: %s 	</source>
            <translation>
   Nr.  %llu: %s 	</translation>
        </message>
        <message>
            <source>   The set %s in %s is incomplete: 	
   a split of it did not finish (%s.partial). 	</source>
            <translation>   Der Satz %s in %s ist unvollständig: 	
   ein Teilen wurde nicht beendet (%s.partial). 	</translation>
        </message>
        <message>
            <source>   Can't create the target file: 	
     %s is a file of the set itself. 	</source>
            <translation>   Die Zieldatei lässt sich nicht anlegen: 	
     %s ist selbst eine Datei des Satzes. 	</translation>
        </message>
        <message>
            <source>   The set in %s begins with %s, numbered from 0: 	
   a join from fragment 1 would leave it out. 	</source>
            <translation>   Der Satz in %s beginnt mit %s, ab 0 nummeriert: 	
   ein Zusammenfügen ab Fragment 1 ließe es aus. 	</translation>
        </message>
        <message>
            <source>   Fragments of the set %s are numbered at widths %s: 	
   only those of width %d are joined, and none is removed. 	</source>
            <translation>   Die Fragmente des Satzes %s sind mit den Breiten %s nummeriert: 	
   nur die der Breite %d werden angefügt, und keines wird entfernt. 	</translation>
        </message>
        <message>
            <source>   Fragment No %llu does not match its SHA-256 in the manifest: 	
   it and every fragment after it were kept. 	</source>
            <translation>   Fragment Nr. %llu passt nicht zu seinem SHA-256 im Manifest: 	
   es und alle Fragmente danach wurden behalten. 	</translation>
        </message>
        <message>
            <source>   Fragment No %llu does not match the file of checksums: 	
   it and every fragment after it were kept. 	</source>
            <translation>   Fragment Nr. %llu passt nicht zur Prüfsummendatei: 	
   es und alle Fragmente danach wurden behalten. 	</translation>
        </message>
        <message>
            <source>   The unfinished merge into %s is not one of this set, 	
   or was made with other checksum options: it cannot be resumed. 	</source>
            <translation>   Das unvollendete Zusammenfügen in %s gehört nicht zu diesem Satz 	
   oder lief mit anderen Prüfsummen-Einstellungen: es kann nicht fortgesetzt werden. 	</translation>
        </message>
        <message>
            <source>   Can't open the target file to go on: 	
   %s 	</source>
            <translation>   Die Zieldatei kann zum Fortsetzen nicht geöffnet werden: 	
   %s 	</translation>
        </message>
        <message>
            <source>   %llu fragments that the target holds were kept unchecked: 	
   they were removed, and the merge had no checksums for them. 	</source>
            <translation>   %llu Fragmente im Ziel wurden ungeprüft übernommen: 	
   sie wurden entfernt, und es gab keine Prüfsummen für sie. 	</translation>
        </message>
        <message>
            <source>   %llu fragments that the target holds were kept unchecked: 	
   their disks are out of the drive, and the merge had no checksums for them. 	</source>
            <translation>   %llu Fragmente in der Zieldatei wurden ungeprüft behalten: 	
   ihre Disketten sind nicht im Laufwerk, und das Zusammenfügen hatte keine Prüfsummen für sie. 	</translation>
        </message>
        <message>
            <source>   The file fragment %s is damaged: %s. 	
   The output stops before it. 	</source>
            <translation>   Das Dateifragment %s ist beschädigt: %s. 	
   Die Ausgabe endet davor. 	</translation>
        </message>
        <message>
            <source>   The file fragment No %llu (%s) is missing: 	
   the output stops before it. 	</source>
            <translation>   Das Dateifragment Nr. %llu (%s) fehlt: 	
   die Ausgabe endet davor. 	</translation>
        </message>
        <message>
            <source>   The target file %s holds fragments 1 to %llu 	
   of a merge that did not finish: replace it, or resume the merge? 	</source>
            <translation>   Die Zieldatei %s enthält die Fragmente 1 bis %llu 	
   eines unvollendeten Zusammenfügens: ersetzen oder fortsetzen? 	</translation>
        </message>
        <message>
            <source>    The job could not be started: 	
    %s 	</source>
            <translation>    Der Auftrag ließ sich nicht starten: 	
    %s 	</translation>
        </message>
        <message>
            <source>    Do you wish to cancel this operation? 	</source>
            <translation>    Möchten Sie diesen Vorgang abbrechen? 	</translation>
        </message>
        <message>
            <source>Stop - Ravelin</source>
            <translation>Stopp - Ravelin</translation>
        </message>
        <message>
            <source>    Do you really wish to quit the program 	
    without finishing the current operation? 	</source>
            <translation>    Möchten Sie das Programm wirklich beenden, 	
    ohne den laufenden Vorgang abzuschließen? 	</translation>
        </message>
        <message>
            <source>Quit - Ravelin</source>
            <translation>Beenden - Ravelin</translation>
        </message>
        <message>
            <source>&amp;Eject disk</source>
            <translation>Datenträger &amp;auswerfen</translation>
        </message>
        <message>
            <source>The disk is ejected: you may take it out.</source>
            <translation>Der Datenträger ist ausgeworfen: Sie können ihn herausnehmen.</translation>
        </message>
        <message>
            <source>    The disk cannot be ejected: 	
    %s 	</source>
            <translation>    Der Datenträger lässt sich nicht auswerfen: 	
    %s 	</translation>
        </message>
        <message>
            <source>no recovery data</source>
            <translation>keine Wiederherstellungsdaten</translation>
        </message>
        <message>
            <source>all fragments intact; %u recovery slices</source>
            <translation>alle Fragmente unversehrt; %u Wiederherstellungsblöcke</translation>
        </message>
        <message>
            <source>%s missing</source>
            <translation>fehlend: %s</translation>
        </message>
        <message>
            <source>%s damaged</source>
            <translation>beschädigt: %s</translation>
        </message>
        <message>
            <source>%s; repairable with %u of the %u recovery slices</source>
            <translation>%s; reparierbar mit %u der %u Wiederherstellungsblöcke</translation>
        </message>
        <message>
            <source>%s; not repairable: %u recovery slices needed, %u there; more recovery data is needed</source>
            <translation>%s; nicht reparierbar: %u Wiederherstellungsblöcke nötig, %u vorhanden; es werden mehr Wiederherstellungsdaten gebraucht</translation>
        </message>
        <message>
            <source>   Error reading the source file: 	
   %s 	
   Do you want to try again? 	</source>
            <translation>   Fehler beim Lesen der Quelldatei: 	
   %s 	
   Möchten Sie es noch einmal versuchen? 	</translation>
        </message>
        <message>
            <source>    Error saving data to file fragment No %llu: 	
    %s</source>
            <translation>    Fehler beim Speichern in das Dateifragment Nr. %llu: 	
    %s</translation>
        </message>
        <message>
            <source>   Error saving data to file fragment: 	
   %s 	</source>
            <translation>   Fehler beim Speichern in das Dateifragment: 	
   %s 	</translation>
        </message>
        <message>
            <source>   Error opening source file: 	
   %s</source>
            <translation>   Fehler beim Öffnen der Quelldatei: 	
   %s</translation>
        </message>
        <message>
            <source>   Nothing to do: 	
   The size of the source file is less or equal 	
   the size of file fragments.</source>
            <translation>   Nichts zu tun: 	
   Die Quelldatei ist nicht größer 	
   als die Dateifragmente.</translation>
        </message>
        <message>
            <source>    Can't remove the source file: 	
    %s 	</source>
            <translation>    Die Quelldatei lässt sich nicht entfernen: 	
    %s 	</translation>
        </message>
        <message>
            <source>   Error saving the SHA-256 manifest: 	
   %s 	</source>
            <translation>   Fehler beim Speichern des SHA-256-Manifests: 	
   %s 	</translation>
        </message>
        <message>
            <source>   Recovery data covers at most 32,768 fragments (PAR2's limit): 	
   this set would have %llu; choose larger fragments. 	</source>
            <translation>   Wiederherstellungsdaten decken höchstens 32.768 Fragmente ab (die Grenze von PAR2): 	
   dieser Satz hätte %llu; wählen Sie größere Fragmente. 	</translation>
        </message>
        <message>
            <source>   1 file of the set %s already exists in %s (%s). 	</source>
            <translation>   1 Datei des Satzes %s gibt es schon in %s (%s). 	</translation>
        </message>
        <message>
            <source>   %zu files of the set %s already exist in %s (%s). 	</source>
            <translation>   %zu Dateien des Satzes %s gibt es schon in %s (%s). 	</translation>
        </message>
        <message>
            <source>   1 file of the set %s already exists in %s (%s): 	
   a split of it did not finish: replace it, or resume it? 	</source>
            <translation>   1 Datei des Satzes %s gibt es schon in %s (%s): 	
   ein Teilen wurde nicht beendet: ersetzen oder fortsetzen? 	</translation>
        </message>
        <message>
            <source>   %zu files of the set %s already exist in %s (%s): 	
   a split of it did not finish: replace them, or resume it? 	</source>
            <translation>   %zu Dateien des Satzes %s gibt es schon in %s (%s): 	
   ein Teilen wurde nicht beendet: ersetzen oder fortsetzen? 	</translation>
        </message>
        <message>
            <source>   1 file of the set %s already exists in %s (%s): 	
   replace it? 	</source>
            <translation>   1 Datei des Satzes %s gibt es schon in %s (%s): 	
   ersetzen? 	</translation>
        </message>
        <message>
            <source>   %zu files of the set %s already exist in %s (%s): 	
   replace them? 	</source>
            <translation>   %zu Dateien des Satzes %s gibt es schon in %s (%s): 	
   ersetzen? 	</translation>
        </message>
        <message>
            <source>   Error in the file fragments folder: 	
   %s 	</source>
            <translation>   Fehler im Ordner der Dateifragmente: 	
   %s 	</translation>
        </message>
        <message>
            <source>   The unfinished set %s in %s was cut from another file 	
   or at another fragment size: it cannot be resumed from this one. 	</source>
            <translation>   Der unvollendete Satz %s in %s stammt von einer anderen Datei 	
   oder Fragmentgröße: er kann mit dieser nicht fortgesetzt werden. 	</translation>
        </message>
        <message>
            <source>A file is being split or merged</source>
            <translation>Eine Datei wird geteilt oder zusammengefügt</translation>
        </message>
        <message>
            <source>    All the fragments are saved on the disk. 	
    Do you wish to eject it? 	</source>
            <translation>    Alle Fragmente sind auf dem Datenträger gespeichert. 	
    Möchten Sie ihn auswerfen? 	</translation>
        </message>
        <message>
            <source>Please wait while reading directory...</source>
            <translation>Bitte warten, der Ordner wird gelesen...</translation>
        </message>
        <message>
            <source>   Error reading the file of checksums: 	
   %s 	</source>
            <translation>   Fehler beim Lesen der Prüfsummendatei: 	
   %s 	</translation>
        </message>
        <message>
            <source>Total:  %llu KB    Processed: %llu KB
Current fragment  %llu   of  %llu</source>
            <translation>Gesamt:  %llu KB    Verarbeitet: %llu KB
Aktuelles Fragment  %llu   von  %llu</translation>
        </message>
        <message>
            <source>Ravelin  -  %llu%%</source>
            <translation>Ravelin  -  %llu %%</translation>
        </message>
        <message>
            <source>Total:  %llu KB    Processed: %llu KB
Saving  fragment  number  %llu</source>
            <translation>Gesamt:  %llu KB    Verarbeitet: %llu KB
Speichere  Fragment  Nummer  %llu</translation>
        </message>
        <message>
            <source>Processed: %llu KB,  current  fragment  %llu
Fragment  size: %llu KB,   fragment  read: %llu KB</source>
            <translation>Verarbeitet: %llu KB,  aktuelles  Fragment  %llu
Fragmentgröße: %llu KB,   gelesen: %llu KB</translation>
        </message>
        <message>
            <source>Disk number  %lld  is full, current fragment is saved.</source>
            <translation>Datenträger Nummer  %lld  ist voll, das aktuelle Fragment ist gespeichert.</translation>
        </message>
        <message>
            <source>Size left:  %llu KB</source>
            <translation>Noch zu speichern:  %llu KB</translation>
        </message>
        <message>
            <source>Fragment number  %llu  was added to the file we are restoring.</source>
            <translation>Fragment Nummer  %llu  wurde der wiederhergestellten Datei angefügt.</translation>
        </message>
        <message>
            <source>Insert the disk with fragment  No %llu  and press Continue,</source>
            <translation>Legen Sie den Datenträger mit Fragment  Nr. %llu  ein und drücken Sie Weiter,</translation>
        </message>
        <message>
            <source>Total processed:  %llu KB</source>
            <translation>Insgesamt verarbeitet:  %llu KB</translation>
        </message>
        <message>
            <source>   The file of checksums already exists. 	</source>
            <translation>   Die Prüfsummendatei gibt es schon. 	</translation>
        </message>
        <message>
            <source>   There is no disk in the drive: 	
   %s 	
   Please insert the disk and press Retry. 	</source>
            <translation>   Im Laufwerk ist kein Datenträger: 	
   %s 	
   Bitte legen Sie den Datenträger ein und drücken Sie Wiederholen. 	</translation>
        </message>
        <message>
            <source>&amp;Name of the file to split/merge:</source>
            <translation>&amp;Name der Datei zum Teilen/Zusammenfügen:</translation>
        </message>
        <message>
            <source>&amp;Browse...</source>
            <translation>&amp;Suchen...</translation>
        </message>
        <message>
            <source>&amp;Folder of file fragments:</source>
            <translation>&amp;Ordner der Dateifragmente:</translation>
        </message>
        <message>
            <source>Bro&amp;wse...</source>
            <translation>Su&amp;chen...</translation>
        </message>
        <message>
            <source>&amp;Remove source file(s)</source>
            <translation>Quelldatei(en) ent&amp;fernen</translation>
        </message>
        <message>
            <source>&amp;Calculate checksums</source>
            <translation>Prüfsummen &amp;berechnen</translation>
        </message>
        <message>
            <source>&amp;About</source>
            <translation>&amp;Info</translation>
        </message>
        <message>
            <source>&amp;Quit</source>
            <translation>B&amp;eenden</translation>
        </message>
        <message>
            <source>Progress:</source>
            <translation>Fortschritt:</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Ravelin file splitter and joiner, version 2.0</source>
            <translation>Ravelin, Dateien teilen und zusammenfügen, Version 2.0</translation>
        </message>
        <message>
            <source>Written by the Ravelin developers, 2024</source>
            <translation>Geschrieben von den Ravelin-Entwicklern, 2024</translation>
        </message>
        <message>
            <source>Ravelin is free software: you may use it, copy it and give it to others, changed or not, under the GNU General Public License, version 3 or later.</source>
            <translation>Ravelin ist freie Software: Sie dürfen es benutzen, kopieren und an andere weitergeben, verändert oder nicht, unter der GNU General Public License, Version 3 oder später.</translation>
        </message>
        <message>
            <source>&amp;E-Mail:</source>
            <translation>&amp;E-Mail:</translation>
        </message>
        <message>
            <source>ravelin@example.org</source>
            <translation>ravelin@example.org</translation>
        </message>
        <message>
            <source>Ravelin &amp;Homepage:</source>
            <translation>Ravelin-&amp;Homepage:</translation>
        </message>
        <message>
            <source>https://ravelin.example.org/</source>
            <translation>https://ravelin.example.org/</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>&amp;Fragment name...</source>
            <translation>&amp;Fragmentname...</translation>
        </message>
        <message>
            <source>&amp;New fragment name:</source>
            <translation>&amp;Neuer Fragmentname:</translation>
        </message>
        <message>
            <source>Please insert another disk into target drive and press OK to continue, Cancel to stop copying.</source>
            <translation>Bitte legen Sie einen anderen Datenträger in das Ziellaufwerk und drücken Sie OK, um fortzufahren, oder Abbrechen, um das Kopieren zu beenden.</translation>
        </message>
        <message>
            <source>&amp;Continue</source>
            <translation>&amp;Weiter</translation>
        </message>
        <message>
            <source>&amp;Ready</source>
            <translation>&amp;Fertig</translation>
        </message>
        <message>
            <source>&amp;Select file...</source>
            <translation>&amp;Datei wählen...</translation>
        </message>
        <message>
            <source>&amp;File fragment name:</source>
            <translation>&amp;Name des Dateifragments:</translation>
        </message>
        <message>
            <source>You can select the fragment file from the list by choosing "Select file..."</source>
            <translation>Sie können die Fragmentdatei mit „Datei wählen...“ aus der Liste wählen</translation>
        </message>
        <message>
            <source>or press ""Ready" if all fragments are already added to target file.</source>
            <translation>oder „Fertig“ drücken, wenn alle Fragmente schon der Zieldatei angefügt sind.</translation>
        </message>
        <message>
            <source>&amp;Load</source>
            <translation>&amp;Laden</translation>
        </message>
        <message>
            <source>&amp;Checksums file name:</source>
            <translation>Name der &amp;Prüfsummendatei:</translation>
        </message>
        <message>
            <source>Now we will load the file of checksums.</source>
            <translation>Jetzt wird die Prüfsummendatei geladen.</translation>
        </message>
        <message>
            <source>You may cancel loading or choose another file by pressing "Select file...".</source>
            <translation>Sie können das Laden abbrechen oder mit „Datei wählen...“ eine andere Datei wählen.</translation>
        </message>
        <message>
            <source>Ravelin version 2.0</source>
            <translation>Ravelin Version 2.0</translation>
        </message>
        <message>
            <source>Change disk - Ravelin</source>
            <translation>Datenträger wechseln - Ravelin</translation>
        </message>
        <message>
            <source>Insert the disk - Ravelin</source>
            <translation>Datenträger einlegen - Ravelin</translation>
        </message>
        <message>
            <source>Choose the name of the file fragment</source>
            <translation>Namen des Dateifragments wählen</translation>
        </message>
        <message>
            <source>Select the file fragment</source>
            <translation>Dateifragment wählen</translation>
        </message>
        <message>
            <source>Select the file of checksums</source>
            <translation>Prüfsummendatei wählen</translation>
        </message>
        <message>
            <source>&amp;Replace</source>
            <translation>&amp;Ersetzen</translation>
        </message>
        <message>
            <source>The split</source>
            <translation>Das Teilen</translation>
        </message>
        <message>
            <source>The merge</source>
            <translation>Das Verbinden</translation>
        </message>
        <message>
            <source>The check</source>
            <translation>Die Prüfung</translation>
        </message>
        <message>
            <source>%1 of %2</source>
            <translation>%1 von %2</translation>
        </message>
        <message>
            <source>%1 was stopped.</source>
            <translation>%1 wurde gestoppt.</translation>
        </message>
        <message>
            <source>%1 ended early.</source>
            <translation>%1 endete vorzeitig.</translation>
        </message>
        <message>
            <source>%1 found faults.</source>
            <translation>%1 hat Fehler gefunden.</translation>
        </message>
        <message>
            <source>%1 found the set intact.</source>
            <translation>%1 hat den Satz unversehrt gefunden.</translation>
        </message>
        <message>
            <source>%1 ran to its end, past an error.</source>
            <translation>%1 lief trotz eines Fehlers bis zum Ende.</translation>
        </message>
        <message>
            <source>%1 is done.</source>
            <translation>%1 ist fertig.</translation>
        </message>
        <message>
            <source>Res&amp;ume</source>
            <translation>&amp;Fortsetzen</translation>
        </message>
        <message>
            <source>   The recovery file already exists. 	</source>
            <translation>   Die Wiederherstellungsdatei gibt es schon. 	</translation>
        </message>
        <message>
            <source>Stopped: %s holds fragments 1-%llu of %s, an incomplete set</source>
            <translation>Angehalten: %s enthält die Fragmente 1-%llu von %s, ein unvollständiger Satz</translation>
        </message>
        <message>
            <source>All fragments are saved, now come the recovery files.</source>
            <translation>Alle Fragmente gespeichert, nun die Wiederherstellung.</translation>
        </message>
        <message>
            <source>Disk number  %lld  is full, its recovery files are saved.</source>
            <translation>Datenträger  %lld  voll, Wiederherstellung gespeichert.</translation>
        </message>
        <message>
            <source>Recovery files left:  %llu KB, disks to come:  about %llu</source>
            <translation>Wiederherstellung noch:  %llu KB, Datenträger:  etwa %llu</translation>
        </message>
        <message>
            <source>Recovery files left:  %llu KB</source>
            <translation>Wiederherstellung noch:  %llu KB</translation>
        </message>
        <message>
            <source>Recovery file name:</source>
            <translation>Wiederherstellung:</translation>
        </message>
        <message>
            <source>The target holds fragments 1 to %llu, which were removed from %s</source>
            <translation>Das Ziel enthält die Fragmente 1 bis %llu, die aus %s entfernt wurden</translation>
        </message>
        <message>
            <source>Stopped: %s holds fragments 1 to %llu of %s</source>
            <translation>Angehalten: %s enthält die Fragmente 1 bis %llu von %s</translation>
        </message>
        <message>
            <source>Stopped: fragments 1-%llu of %s are on their disks</source>
            <translation>Angehalten: die Fragmente 1-%llu von %s sind auf ihren Disketten</translation>
        </message>
        <message>
            <source>%1. To go on, start the same split again and answer Resume.</source>
            <translation>%1. Zum Weitermachen dasselbe Teilen noch einmal starten und mit Fortsetzen antworten.</translation>
        </message>
        <message>
            <source>%1. To go on, start the same merge again and answer Resume.</source>
            <translation>%1. Zum Weitermachen dasselbe Verbinden noch einmal starten und mit Fortsetzen antworten.</translation>
        </message>
        <message>
            <source>%1 was stopped. %2</source>
            <translation>%1 wurde gestoppt. %2</translation>
        </message>
        <message>
            <source>Rebuilding fragments from the recovery data...</source>
            <translation>Fragmente werden aus den Wiederherstellungsdaten neu erstellt...</translation>
        </message>
        <message>
            <source>&amp;Repair</source>
            <translation>&amp;Reparieren</translation>
        </message>
        <message>
            <source>The repair</source>
            <translation>Die Reparatur</translation>
        </message>
        <message>
            <source>Opens the list</source>
            <translation>Öffnet die Liste</translation>
        </message>
        <message>
            <source>Status</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>     Incorrect  fragment  size 	</source>
            <translation>     Falsche  Fragmentgröße 	</translation>
        </message>
        <message>
            <source>Error  - Ravelin</source>
            <translation>Fehler  - Ravelin</translation>
        </message>
        <message>
            <source>missing</source>
            <translation>fehlt</translation>
        </message>
        <message>
            <source>extra</source>
            <translation>überzählig</translation>
        </message>
        <message>
            <source>wrong size</source>
            <translation>falsche Größe</translation>
        </message>
        <message>
            <source>checksum pair differs</source>
            <translation>Prüfsummenpaar weicht ab</translation>
        </message>
        <message>
            <source>SHA-256 differs</source>
            <translation>SHA-256 weicht ab</translation>
        </message>
        <message>
            <source>cannot be opened (%s)</source>
            <translation>lässt sich nicht öffnen (%s)</translation>
        </message>
        <message>
            <source>   Rebuilt from the recovery data: %s. 	</source>
            <translation>   Aus den Wiederherstellungsdaten neu erstellt: %s. 	</translation>
        </message>
        <message>
            <source>
   The damaged fragments are kept as %s. 	</source>
            <translation>
   Die beschädigten Fragmente bleiben als %s erhalten. 	</translation>
        </message>
        <message>
            <source>   The SHA-256 of the rebuilt file matches. 	</source>
            <translation>   Der SHA-256 der wiederhergestellten Datei stimmt. 	</translation>
        </message>
        <message>
            <source>   Error reading the SHA-256 manifest: 	
   %s 	</source>
            <translation>   Fehler beim Lesen des SHA-256-Manifests: 	
   %s 	</translation>
        </message>
        <message>
            <source>   The SHA-256 manifest is garbled: 	
   line %zu is not a line of sha256sum. 	</source>
            <translation>   Das SHA-256-Manifest ist verstümmelt: 	
   Zeile %zu ist keine Zeile von sha256sum. 	</translation>
        </message>
        <message>
            <source>   The SHA-256 manifest names a file 	
   of another set: %s 	</source>
            <translation>   Das SHA-256-Manifest nennt eine Datei 	
   eines anderen Satzes: %s 	</translation>
        </message>
        <message>
            <source>fragment %s</source>
            <translation>Fragment %s</translation>
        </message>
        <message>
            <source>fragments %s and %s</source>
            <translation>Fragmente %s und %s</translation>
        </message>
        <message>
            <source>the user %s</source>
            <translation>dem Benutzer %s</translation>
        </message>
        <message>
            <source>the user with number %u</source>
            <translation>dem Benutzer mit der Nummer %u</translation>
        </message>
    </context>
</TS>
