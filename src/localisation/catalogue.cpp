/*
 * Holds the program's Serbian interface, log, help and report texts as one ordered table that
 * pairs a text key with its wording. The first call of the accessor builds the table, and later
 * calls hand back the same object, so its readers share one read-only list. Nothing is looked up,
 * translated or filled in here: a text with named fields in braces leaves this code with the
 * braces still in it. The entries are grouped by the part of the program they serve, and the
 * grouping has no effect beyond the order in which a reader walks the list.
 */
#include "localisation/catalogue.h"

namespace zv {

// Keys are plain strings, so the compiler catches neither a misspelt nor a repeated one; the
// vector keeps both entries of a duplicate. Field names and formats, as in {v:.2f}, are part of
// the text and must survive rewording. Adjacent literals join with nothing between them: a line
// break needs its own \n, as before {tb}, and a sentence split over two literals needs its space
// inside one, as after "dBTP," in log_output_loudness. Leading spaces nest report lines, two for a
// heading and four for an item. dlg_audio_wildcard lists its patterns twice, before and after the
// bar, so a new extension goes in both.
const std::vector<CatalogueEntry>& text_catalogue() {
    static const std::vector<CatalogueEntry> entries = {
        // Start-up and closing
        {"log_no_output_folder", "Izlazna fascikla nije postavljena. Izaberi je pre prve obrade (Ctrl+S)."},
        {"log_app_started", "{app} pokrenut."},
        {"log_output_folder", "Izlazna fascikla: {folder}"},
        {"dlg_confirm_exit_msg", "Obrada je u toku. Zaustaviti i izaći?"},
        {"dlg_confirm_title", "Potvrda"},
        // Window controls
        {"lbl_format", "Izbor formata:"},
        {"col_file", "Fajl"},
        {"col_size", "Veličina"},
        {"col_status", "Status"},
        {"tooltip_choice_preset", "Profil jačine zvuka. Izaberi unapred definisan profil."},
        {"tooltip_choice_eq", "Profil jasnoće (EQ). Izaberi unapred definisan EQ profil."},
        {"theme_light", "Svetla"},
        {"theme_dark", "Tamna"},
        {"tooltip_choice_lang", "Izbor jezika programa. Menja se odmah i pamti se."},
        // Names a screen reader gives the controls that have no label of their own
        {"acc_log", "Dnevnik poruka"},
        {"acc_file_list", "Spisak ubačenih datoteka"},
        {"acc_denoise_mode", "Algoritam uklanjanja šuma"},
        {"progress_name", "Napredak obrade"},
        {"btn_insert_files", "Ubaci datoteke (Ctrl+O)"},
        {"btn_insert_folder", "Ubaci fasciklu (Ctrl+Shift+O)"},
        {"btn_choose_out", "Odaberi izlaznu fasciklu (Ctrl+S)"},
        {"btn_test", "Test preview (Ctrl+T)"},
        {"btn_analyze", "Analiziraj sve (Ctrl+Shift+A)"},
        {"btn_process", "Započni obradu (Ctrl+Shift+P)"},
        {"btn_stop", "Prekini obradu (Esc)"},
        {"btn_open_report", "Otvori izveštaj (Ctrl+I)"},
        {"lbl_theme", "Tema:"},
        {"lbl_lang", "Jezik (Ctrl+F2):"},
        {"btn_reset", "Vrati na zadana podešavanja (Ctrl+Shift+R)"},
        {"btn_save_cfg", "Sačuvaj podešavanja (Ctrl+Shift+S)"},
        {"btn_help", "Pomoć (F1)"},
        {"btn_exit", "Izlaz (Alt+F4)"},
        {"progress_label_0", "Napredak: 0%"},
        {"lbl_preset_row", "Profil jačine (gornji izbor):"},
        {"lbl_eq_row", "Profil jasnoće (donji izbor):"},
        // Option controls
        {"tooltip_chk_save_originals", "Ako je uključeno, originalne datoteke se kopiraju u podfolder _originals."},
        {"tooltip_chk_denoise", "Uključi/isključi uklanjanje šuma. Kada je uključeno, pojaviće se klizač za jačinu i izbor algoritma."},
        {"tooltip_slider_denoise", "Podesi jačinu uklanjanja šuma (0 = bez, 100 = maksimalno)."},
        {"tooltip_choice_denoise_mode", "Izaberi algoritam za uklanjanje šuma (hybrid kombinuje metode)."},
        {"tooltip_chk_peak_normalize", "Ako je uključeno, primeni peak normalizaciju posle EQ."},
        {"tooltip_slider_peak", "Ciljni peak posle normalizacije (0.80 - 0.99)."},
        {"tooltip_slider_rms_target", "Ciljna RMS vrednost za pojačanje (0.05 - 0.30)."},
        {"tooltip_slider_analysis_rms", "Prag RMS ispod kojeg će se primeniti automatsko pojačanje (0.01 - 0.30)."},
        {"tooltip_slider_analysis_snr", "Prag SNR (dB) ispod kojeg će se razmotriti uklanjanje šuma."},
        {"tooltip_slider_analysis_seconds", "Koliko sekundi početnog dela datoteke koristiti za analizu (1-30 s)."},
        {"tooltip_slider_max_workers", "Ograniči broj paralelnih procesa obrade (1 - broj CPU)."},
        {"chk_save_originals", "Sačuvaj originalne datoteke u izlaznoj fascikli"},
        {"chk_denoise", "Uklanjanje šuma (pre normalizacije)"},
        {"chk_peak_normalize", "Peak normalize posle EQ (cilj 0.99)"},
        {"lbl_denoise", "Jačina uklanjanja šuma: {v}%"},
        {"lbl_peak", "Ciljni peak: {v:.2f}"},
        {"lbl_rms_target", "Ciljni RMS (preset može nadjačati): {v:.3f}"},
        {"lbl_analysis_rms", "Analiza: RMS prag za gain: {v:.3f}"},
        {"lbl_analysis_snr", "Analiza: SNR prag (dB) za denoise: {v:.1f} dB"},
        {"lbl_analysis_seconds", "Analiza: trajanje (s): {v}"},
        {"lbl_max_workers", "Maksimalan paralelni broj procesa: {v}"},
        // Loudness profiles
        {"preset_off", "Isključeno"},
        {"preset_mild", "Blago"},
        {"preset_mild_focus", "Blagi fokus"},
        {"preset_strong", "Jako"},
        {"preset_night_mode", "Noćni režim"},
        {"preset_standard", "Standardno"},
        {"preset_audiobook", "Audio-knjiga"},
        // Clarity (EQ) profiles
        {"eq_off", "Isključeno"},
        {"eq_aggressive_lowcut", "Agresivan low-cut"},
        {"eq_archival", "Arhivski snimci"},
        {"eq_mild_focus", "Blagi fokus EQ"},
        {"eq_clean_voice", "Čist glas"},
        {"eq_extreme_bad", "Ekstremno loše"},
        {"eq_speech_focus", "Govorni fokus"},
        {"eq_clearer", "Jasnije"},
        {"eq_mid_focus", "Mid fokus"},
        {"eq_unintelligible_speech", "Nerazumljiv govor"},
        {"eq_neutral", "Neutralno"},
        {"eq_radio_clarity", "Radio jasnoća"},
        {"eq_reduced_bass", "Smanjen bas"},
        {"eq_brighter", "Svetlije"},
        {"eq_studio_clarity", "Studijska jasnoća"},
        {"eq_phone", "Telefon"},
        {"eq_phone_plus_repair", "Telefon Plus Popravka"},
        {"eq_warm_voice", "Topli glas"},
        {"eq_fake_stereo", "Lažni stereo"},
        // File statuses
        {"status_waiting", "Čeka"},
        {"status_done", "Gotovo"},
        {"status_skipped", "Preskočeno"},
        {"status_error", "Greška"},
        {"status_cancelled", "Otkazano"},
        {"status_not_started", "Nije započeto"},
        {"status_running", "Obrađuje se"},
        {"file_state_running_pct", "Obrađuje se: {pct} %"},
        // Saving and resetting the settings
        {"log_settings_saved", "Podešavanja sačuvana."},
        {"log_settings_save_failed", "Greška pri čuvanju podešavanja: save_config vratio False."},
        {"log_settings_save_error",
             "Greška pri čuvanju podešavanja: {e}\n"
             "{tb}"},
        {"dlg_reset_confirm_msg", "Resetovati sva podešavanja na fabrička? (trenutni config će biti zamenjen)"},
        {"dlg_reset_confirm_title", "Vrati na zadano"},
        {"dlg_reset_done_msg", "Podešavanja su resetovana. UI je vraćen na fabričke vrednosti."},
        {"dlg_reset_done_title", "Resetovano"},
        {"log_settings_reset", "Podešavanja resetovana na default i UI vraćen."},
        // Processing plan
        {"log_pipeline_clipped", "Pipeline: klipovan snimak → Ekstremno loše + {preset}."},
        {"log_channel_analysis", "Analiza kanala: razlika {v:.2f} dB"},
        {"log_pipeline_extreme", "Pipeline: ekstremno loš snimak (tih, nizak SNR, taman centroid)."},
        {"log_pipeline_fake_stereo", "Pipeline: lažni stereo (isti signal na oba kanala) → Lažni stereo EQ."},
        {"log_pipeline_channel_balance", "Pipeline: kanali su izjednačeni zbog velike razlike."},
        {"log_pipeline_warm_voice", "Pipeline: visok centroid, solidan snimak → Topli glas."},
        {"log_plan_denoise_skipped", "Pipeline: uklanjanje šuma preskočeno: {noisy} od {total} segmenata ima SNR ispod praga {threshold:.1f} dB (potrebno {needed})."},
        {"log_plan_denoise_kept_explicit", "Pipeline: uklanjanje šuma zadato na komandnoj liniji se primenjuje; plan bi ga preskočio ({noisy} od {total} segmenata ima SNR ispod praga {threshold:.1f} dB, potrebno {needed})."},
        {"log_plan_denoise_off_explicit", "Pipeline: uklanjanje šuma isključeno na komandnoj liniji ostaje isključeno; plan bi ga uključio."},
        {"log_plan_eq_tempered", "Pipeline: EQ '{eq}' zamenjen sa '{plan_eq}': pouzdanost analize {confidence:.2f} nije iznad {limit:.2f}."},
        {"log_plan_eq_kept_explicit", "Pipeline: EQ '{eq}' zadat na komandnoj liniji se primenjuje; plan bi izabrao '{plan_eq}'."},
        // Equaliser
        {"log_eq_applied", "EQ '{eq}' primenjen za {file}"},
        {"log_eq_failed", "EQ nije uspeo za {file}: {info}; koristi se bez EQ"},
        // Noise reduction
        {"log_denoise_failed", "Uklanjanje šuma nije uspelo za {file}: {info}"},
        {"log_denoise_applied", "Uklanjanje šuma ({mode}, jačina {strength:.2f}) primenjeno za {file}"},
        {"log_audiobook_finish_failed", "Završna obrada za audio-knjigu nije uspela za {file}: {info}"},
        {"log_audiobook_finish_applied",
         "Završna obrada za audio-knjigu primenjena za {file}: pojačanje {gain:.1f} dB, šum u pauzama ka {room:.0f} dBFS, "
         "vrhovi do {ceiling:.1f} dBTP"},
        {"log_denoise_speechlike_noise",
         "Šum liči na govor (verovatnoća govora u pauzama {presence:.2f}): uklanjanje šuma ograničeno na "
         "{floor:.0f} dB da govor ostane razumljiv"},
        {"log_audiobook_no_pause_found",
         "Završna obrada za {file}: nigde nema pauze od pola sekunde (najduža {longest:.2f} s), šum u pauzama se ne "
         "može izmeriti"},
        {"log_audiobook_kept_pass",
         "Provera za audio knjige za {file}: prolaz {pass} nije bolji od prolaza {best} ({misses}); zadržan je "
         "prolaz {best}"},
        // Peak normalisation and final compression
        {"log_peak_norm_failed", "Peak normalize nije uspeo za {file}: {info}; koristi se bez normalizacije"},
        {"log_peak_norm_applied", "Peak normalize (target {target:.2f}) primenjen za {file}, pojačanje {gain:.3f}"},
        {"log_peak_norm_silent_copied", "Peak normalize preskočen za {file}: peak je nula, fajl kopiran bez promene"},
        {"log_final_compress_applied", "Finalna kompresija primenjena za {file}"},
        {"log_final_compress_failed", "Finalna kompresija nije uspela za {file}: {e}"},
        {"log_gain_rms_unreadable", "Ne mogu da pročitam audio fajl za RMS."},
        {"log_mp3_rate_change", "MP3 menja frekvenciju odabiranja usred fajla ({first} Hz, pa {other} Hz od {at:.1f} s); takav spojeni fajl se ne obrađuje da se ne bi izgubio zvuk"},
        {"log_empty_file", "prazan fajl"},
        {"log_file_shorter_than_header", "fajl je kraći nego što njegovo zaglavlje kaže"},
        {"log_temp_file_failed", "ne mogu da napravim privremeni fajl: {e}"},
        {"log_setting_not_a_number", "{key} nije broj: {value}"},
        {"log_peak_zero_copied", "Peak je nula, fajl kopiran bez promene"},
        {"log_peak_norm_gain", "Peak normalizacija primenjena, gain={gain:.3f}"},
        {"log_denoise_none_worked", "Denoise nije uspeo"},
        {"log_config_save_error", "Greška pri snimanju configa: {e}"},
        {"log_id3_frame_not_copied", "okvir {frame} se ne može kopirati"},
        {"log_id3_cannot_open", "ne mogu da otvorim {p}"},
        {"log_id3_source_has_none", "Izvor nema ID3 tagove"},
        {"log_id3_cannot_open_for_writing", "ne mogu da otvorim {p} za pisanje"},
        {"log_id3_cannot_write", "ne mogu da upišem oznaku u {p}"},
        {"log_id3_tags_copied", "ID3 tagovi kopirani"},
        {"log_id3_copy_error", "Greška pri kopiranju tagova: {e}"},
        {"log_unknown_error", "nepoznata greška"},
        {"log_mp3_wav_unopenable", "Ne mogu da otvorim WAV za enkodiranje: {e}"},
        {"log_mp3_all_failed", "Enkodiranje MP3 nije uspelo ({enc}/ffmpeg greška: {e})"},
        {"log_mp3_cannot_create", "Ne mogu da napravim MP3: {e}"},
        {"log_mp3_write_failed", "Ne mogu da upišem MP3: {e}"},
        {"log_mp3_suspicious_size", "MP3 veličina sumnjiva ({size} B) nakon {enc}"},
        {"log_mp3_wav_open_failed", "Ne mogu da otvorim WAV: {e}"},
        {"log_mp3_wav_read_failed", "Ne mogu da pročitam WAV: {e}"},
        {"log_lame_encode_failed", "LAME greška pri enkodiranju (kod {code})"},
        {"log_lame_start_failed", "LAME se ne može pokrenuti"},
        {"log_lame_settings_refused", "LAME ne prihvata podešavanja (bitrate {br} kbps, {sr} Hz)"},
        {"log_ffmpeg_start_failed", "ffmpeg nije moguće pokrenuti"},
        {"log_ffmpeg_disk_full", "ffmpeg: nema mesta na disku"},
        {"log_ffmpeg_exit_code", "ffmpeg završio sa kodom {code}"},
        {"log_ffmpeg_small_mp3", "ffmpeg proizveo sumnjivo mali MP3 ({size} B)"},
        {"log_copied_file", "Kopirano: {src} -> {dst}"},
        {"log_non_audio_copied", "Sve ne-audio datoteke kopirane iz {src} u {dst}"},
        {"log_non_audio_copied_except", "Ne-audio datoteke kopirane iz {src} u {dst}, osim {n} (razlozi su navedeni iznad)"},
        // Writing the output
        {"log_saved_mp3", "Snimljeno: {out} (gain×{gain:.2f}, rms_pre={rms:.4f}, EQ={eq}, bitrate={br} kbps)"},
        {"log_saved_other", "Snimljeno: {out} (gain×{gain:.2f}, rms_pre={rms:.4f}, EQ={eq}, format={fmt})"},
        {"log_encoding_mp3", "Enkodiram MP3: bitrate={br} kbps force_mono={fm} target_sr={sr}"},
        {"log_mp3_size", "MP3 veličina: {kb} KB"},
        {"log_mp3_bitrate_size_limit",
             "MP3 bitrate {br} kbps umesto {wanted} kbps: ograničenje veličine (izlaz ne sme biti veći od izvora)"},
        {"log_mp3_bitrate_after_failure", "MP3 bitrate {br} kbps umesto {wanted} kbps: enkodiranje na višem bitrate-u nije uspelo"},
        {"log_output_check_rms", "Provera izlaza: rms_out={rms:.4f}"},
        {"log_output_size", "Izlaz ({fmt}) veličina: {kb} KB"},
        {"log_output_rf64", "Izlaz je veći od 4 GiB, pa je snimljen kao RF64: {out}"},
        {"log_save_format_error",
             "Greška pri snimanju {fmt}: {e}\n"
             "{tb}"},
        {"log_mp3_encode_error",
             "Greška pri enkodiranju MP3: {e}\n"
             "{tb}"},
        {"log_id3_copied", "ID3 tagovi kopirani za {file}"},
        {"log_id3_not_copied", "ID3 tagovi nisu kopirani: {msg}"},
        {"log_encoding_m4b", "Enkodiram M4B (AAC): bitrate={br} kbps force_mono={fm}"},
        {"log_tags_written", "Oznake, omot i poglavlja preneti za {file}"},
        {"log_tags_written_repaired", "Oznake, omot i poglavlja preneti za {file}; tekst koji nije bio ispravan UTF-8 pročitan je kao Latin-1 u: {fields}"},
        {"log_tags_not_written", "Oznake nisu prenete: {msg}"},
        {"log_tags_written_chapters_lost", "Oznake i omot preneti za {file}; poglavlja koja izlaz nema ili ima sa drugim naslovom: {chapters}"},
        {"log_output_cut_off", "izlazni fajl nije ceo: pročitano je {read} od {frames} odbiraka (disk je možda pun)"},
        // Input queue and output folder
        {"dlg_choose_files_title", "Izaberi audio datoteke"},
        {"dlg_audio_wildcard", "Audio fajlovi (*.mp3;*.wav;*.flac;*.ogg;*.oga;*.opus;*.m4a;*.m4b;*.aac)|*.mp3;*.wav;*.flac;*.ogg;*.oga;*.opus;*.m4a;*.m4b;*.aac"},
        {"log_files_added", "Dodato {n} datoteka."},
        {"log_ignored_in_output", "Ignorisano (u izlazu): {p}"},
        {"log_output_redirected", "Izlaz preusmeren u {d} da se izbegne rekurzija."},
        {"dlg_choose_folder_title", "Izaberi fasciklu sa audio fajlovima"},
        {"log_processing_originals_note", "Obrađuju se originalne datoteke; izlazna fascikla se koristi samo za rezultate."},
        {"log_folder_files_added", "Dodato {n} datoteka iz originalne fascikle: {f}"},
        {"log_no_audio_found", "Nijedan audio fajl nije pronađen u: {f}"},
        {"log_path_too_long", "Putanja je preduga da bi je sistem otvorio, preskočeno: {p}"},
        {"log_empty_file_skipped", "Prazan fajl (0 bajtova), preskočeno: {p}"},
        {"log_not_regular_skipped", "Nije običan fajl (cev ili uređaj), preskočeno: {p}"},
        {"log_ignored_original_copy", "Ignorisano (sačuvani original iz ranije obrade): {p}"},
        {"log_dropped_not_audio", "Nije zvučni fajl, nije dodat: {p}"},
        {"log_files_not_queued", "Nije dodato u red: {n} datoteka (razlozi su navedeni iznad)."},
        {"log_sample_files", "Primer dodanih datoteka: {s}"},
        {"log_folder_process_error",
             "Greška pri obradi fascikle: {e}\n"
             "{tb}"},
        {"log_root_not_added_recursion", "Root nije dodat u mapu jer je povezan sa izlaznom fasciklom (izbegava se rekurzija)."},
        {"log_root_check_failed", "Ne mogu da proverim odnos root/izlaz; root nije dodat da se izbegne rekurzija."},
        {"dlg_choose_output_folder_title", "Izaberi izlaznu fasciklu"},
        {"log_output_folder_locked_during_run", "Izlazni folder se ne menja dok obrada radi; izaberite ga posle njenog kraja."},
        {"log_output_folder_set", "Izlazna fascikla postavljena: {f}"},
        // Copies of the sources
        {"log_original_saved", "Original sačuvan: {p}"},
        {"log_original_exists", "Original već postoji: {p}"},
        {"log_original_save_error", "Ne mogu da sačuvam original: {e}"},
        {"log_link_outside_root_skipped", "Preskočeno, veza vodi van dodate fascikle: {p}"},
        {"log_not_copied_not_regular", "Nije kopirano, nije običan fajl (cev ili uređaj): {p}"},
        {"log_not_copied_reserved_name", "Nije kopirano, ime počinje kao izlazna fascikla (_originals, _processed): {p}"},
        {"log_not_copied_error", "Nije kopirano: {p} ({e})"},
        // Processing one file
        {"log_analysis_unavailable", "Analiza nije dostupna, koristi se podrazumevani pipeline."},
        {"log_not_enough_space", "Nema dovoljno slobodnog prostora u {d}"},
        {"log_output_is_source", "Izlaz bi zamenio izvorni snimak, ne pišem ga: {p}"},
        {"log_no_space", "Nema dovoljno slobodnog prostora u {d}: potrebno je oko {need} MB, slobodno je {free} MB"},
        {"log_write_failed", "Upis u {p} nije uspeo: {e}"},
        {"log_frames_lost", "Međufajl ima {got} okvira umesto {want}; zvuk bi bio skraćen: {p}"},
        {"log_analysis_metrics", "Analiza: rms={rms:.4f}, peak={peak:.4f}, centroid={centroid:.1f}, low_ratio={low:.2f}, snr_db={snr:.1f}, clip_ratio={clip:.4f}"},
        {"log_orig_info", "ORIG: sr={sr} frames={frames} dur={dur:.3f}s size={size}KB channels={ch}"},
        {"log_generic_error",
             "Greška: {e}\n"
             "{tb}"},
        {"log_orig_bitrate", "Očitani originalni bitrate: {br} kbps"},
        {"log_orig_channels", "Očitani originalni kanali: {ch}"},
        {"log_gain_error",
             "Greška pri primeni gain-a: {e}\n"
             "{tb}"},
        {"log_final_wav_short", "Final WAV je prekratak ili premalan: frames={frames}, size={size}"},
        {"log_final_wav_read_error", "Ne mogu da pročitam final WAV pre enkodiranja: {e}"},
        {"log_already_exists", "Već postoji: {p}"},
        // Batch run and report
        {"log_starting_workers", "Pokrećem obradu sa {n} worker-a..."},
        {"log_stale_removed", "Uklonjen ostatak obrade koja je prekinuta (njen proces više ne radi): {p}"},
        {"log_report_title", "IZVEŠTAJ O OBRADI:"},
        {"log_processing_interrupted", "Obrada prekinuta: {done}/{total} datoteka obrađeno."},
        {"log_report_not_started", "  Nije započeto (obrada prekinuta): {n} datoteka"},
        {"log_processing_finished", "Obrada završena: {done}/{total} datoteka obrađeno."},
        {"log_report_files_header", "  Obrađene datoteke:"},
        {"progress_name_pct", "Napredak obrade: {pct} posto"},
        {"progress_label_pct", "Napredak: {pct}%"},
        {"log_report_success", "  Uspešno obrađeno: {n} datoteka"},
        {"log_processing_cancelled_for", "Obrada otkazana za: {p}"},
        {"log_not_started_for", "Nije započeto (obrada prekinuta): {p}"},
        {"log_report_skipped", "  Preskočeno (već postoji): {n} datoteka"},
        {"log_report_errors", "  Greške: {n} datoteka"},
        {"log_unexpected_error",
             "Neočekivana greška pri {p}: {e}\n"
             "{tb}"},
        {"log_report_error_item", "    - {file}: {info}"},
        {"log_report_notes", "  Napomene: {n} datoteka"},
        {"log_report_note_item", "    ! {file}: {info}"},
        {"log_report_success_item", "    ✓ {file}"},
        {"log_processing_already_running", "Obrada već radi."},
        {"log_no_files_to_process", "Nema datoteka za obradu."},
        {"dlg_choose_output_msg", "Nije izabrana izlazna fascikla. Želiš li da je izabereš sada?"},
        {"dlg_choose_output_title", "Izaberi izlaznu fasciklu"},
        {"log_processing_cancelled_no_output", "Obrada otkazana: izlazna fascikla nije postavljena."},
        {"log_config_warning", "Config warning: {w}"},
        {"log_stop_requested", "Zahtev za prekid obrade primljen; čekam da se trenutni zadaci završe."},
        {"log_stop_running_files", "Ponovljen zahtev za prekid: datoteke u obradi se prekidaju."},
        {"log_no_active_processing", "Nema aktivne obrade za prekid."},
        // Analyse all
        {"log_analyze_all_start", "Pokrećem analizu svih ubačenih datoteka (po fajlu)..."},
        {"log_no_files_analyze", "Nema datoteka za analizu."},
        {"log_analysis_no_results", "Analiza nije dala rezultate za nijedan fajl."},
        {"log_analysis_stopped", "Analiza prekinuta: analizirano {done} od {total} datoteka."},
        {"progress_name_analysis_pct", "Napredak analize: {pct} posto"},
        {"progress_label_analysis_pct", "Analiza: {pct}%"},
        {"quality_clipped", "⚠ Klipovan snimak"},
        {"quality_good", "✓ Dobar kvalitet"},
        {"log_analysis_average", "Prosečna analiza: rms={rms:.4f} peak={peak:.4f} centroid={centroid:.1f} snr={snr:.1f} low_ratio={low:.2f}"},
        {"quality_solid", "~ Solidan snimak"},
        {"log_analysis_result", "Analiza {file}: {ocena} | glasnoća={rms:.3f} peak={peak:.3f} SNR={snr:.1f}dB centroid={centroid:.0f}Hz bas={low:.2f} clip={clip:.4f}"},
        {"log_analysis_unavailable_for", "Analiza nije dostupna za {file}"},
        {"log_suggested_preset", "Predložen preset za {file}: {preset}, EQ: {eq}, confidence={conf:.2f}"},
        {"log_analysis_error", "Greška pri analizi {p}: {e}"},
        {"quality_quiet_noisy", "↓ Tih / bučan snimak"},
        {"quality_average", "~ Prosečan snimak"},
        // Test preview
        {"log_no_files_preview", "Nema datoteka za test preview."},
        {"log_preparing_preview", "Priprema preview-a za: {p}"},
        {"log_preview_empty_file", "Ne mogu da napravim preview: fajl je prazan."},
        {"log_preview_stopped", "Preview prekinut."},
        {"log_preview_ready", "Preview spreman: {p}"},
        {"log_preview_played_default_win", "Preview pušten preko podrazumevanog plejera (Windows)."},
        {"log_preview_prep_error",
             "Greška pri pripremi preview-a: {e}\n"
             "{tb}"},
        {"log_preview_gain_error", "Greška pri primeni gain-a za preview: {e}"},
        {"log_preview_played_default_mac", "Preview pušten preko podrazumevanog plejera (macOS)."},
        {"log_preview_played_default_linux", "Preview pušten preko podrazumevanog plejera (Linux)."},
        {"log_preview_copied_output", "Preview kopiran u izlaznu fasciklu: {p}"},
        {"log_preview_play_failed", "Ne mogu da pustim preview: {e}"},
        // Help
        {"help_intro",
             "Dobrodošao-la u alatku za poboljšanje audio knjiga.\n"
             "Program obrađuje snimke i čini ih glasnijim, jasnijim i prijatnijim za sluh."},
        {"help_h_howto", "KAKO DA KORISTIŠ"},
        {"help_body_howto",
             "1. Ubaci datoteke (Ctrl+O) ili fasciklu (Ctrl+Shift+O).\n"
             "Dodaj audio datoteke koje želiš obraditi.\n"
             "Datoteke i fascikle možeš i prevući iz upravljača datotekama u prozor.\n"
             "Originali se ne menjaju. Rezultati idu u izlaznu fasciklu.\n"
             "\n"
             "2. Odaberi izlaznu fasciklu (Ctrl+S).\n"
             "Tu će biti sačuvane obrađene datoteke.\n"
             "\n"
             "3. Profil jačine zvuka.\n"
             "Isključeno: bez profila; pojačanje prati klizač Ciljni RMS.\n"
             "Blago: blago pojačanje, prirodno.\n"
             "Blagi fokus: glas jasniji, srednji tonovi naglašeni.\n"
             "Jako: snažno pojačanje za tihe snimke.\n"
             "Noćni režim: tiho i prijatno za noć.\n"
             "Standardno: umeren nivo, najčešće dovoljan.\n"
             "Audio-knjiga: nivo za audio-knjige, RMS celog snimka oko -20 dBFS.\n"
             "Vrhovi ostaju ispod -3 dBFS, šum u pauzama se spušta ka -65 dBFS,\n"
             "a šum iznad -60 dBFS uklanja režim Adaptive.\n"
             "MP3 izlaz je 192 kbps, 44.1 kHz; posle snimanja se proverava\n"
             "i po potrebi još jednom obrađuje.\n"
             "\n"
             "4. Profil jasnoće (EQ).\n"
             "Isključeno: bez promene.\n"
             "Agresivan low-cut: snažno uklanja bas.\n"
             "Arhivski snimci: balans za stare snimke.\n"
             "Blagi fokus EQ: blago naglašava srednje tonove.\n"
             "Čist glas: uklanja mutnoću.\n"
             "Ekstremno loše: pojačava govor u veoma lošim snimcima.\n"
             "Govorni fokus: poboljšava razumevanje govora.\n"
             "Jasnije: naglašava srednje i visoke tonove.\n"
             "Lažni stereo: korekcija za snimke snimljene u mono, a sačuvane kao stereo.\n"
             "Korisno za digitalizovane kasete i starije snimke.\n"
             "Mid fokus: naglašava srednje frekvencije.\n"
             "Nerazumljiv govor: pojačava srednje i visoke tonove za mutne snimke.\n"
             "Neutralno: bez promene.\n"
             "Radio jasnoća: izraženo i jasno.\n"
             "Smanjen bas: smanjuje niske tonove.\n"
             "Svetlije: malo više visokih tonova.\n"
             "Studijska jasnoća: balansirano i analitično.\n"
             "Telefon: korekcija za snimke koji zvuče kao telefonski razgovori.\n"
             "Telefon Plus Popravka: jača korekcija za telefonske snimke.\n"
             "Korisno kada Telefon nije dovoljno poboljšao zvuk.\n"
             "Topli glas: smanjuje visoke tonove i lagano pojačava bas.\n"
             "Korisno kada glas zvuči piskavo, oštro ili umorno za duže slušanje.\n"
             "\n"
             "5. Format (mp3, wav, flac, m4b).\n"
             "Izaberi format u kom će biti sačuvani obrađeni fajlovi.\n"
             "\n"
             "6. Sačuvaj originale.\n"
             "Uključi ovu opciju ako želiš da se originalne datoteke kopiraju u poseban podfolder.\n"
             "\n"
             "7. Uklanjanje šuma.\n"
             "Uključi ako snimak ima šum u pozadini.\n"
             "Klizač određuje koliko agresivno se šum uklanja.\n"
             "Wiener: dobar za blagi šum.\n"
             "Spectral: uklanja konstantan šum po frekvencijama.\n"
             "Median: dobar za impulsni šum.\n"
             "Hybrid: kombinuje metode, preporučeno ako nisi siguran.\n"
             "Adaptive: statistički uklanja šum i prati šum koji se menja tokom snimka.\n"
             "Klizač određuje koliko se šum najviše stišava (100 = 30 dB).\n"
             "\n"
             "8. Test preview (Ctrl+T).\n"
             "Pušta 60 sekundi obrade da čuješ kako će zvučati rezultat.\n"
             "Korisno pre obrade cele datoteke.\n"
             "\n"
             "9. Analiziraj sve (Ctrl+Shift+A).\n"
             "Program sam pregleda snimke i predloži profil i EQ.\n"
             "Preporučeno ako nisi siguran šta da biraš.\n"
             "Napredak analize vidi se na traci napretka.\n"
             "\n"
             "10. Započni obradu (Ctrl+Shift+P).\n"
             "Pokreće obradu svih ubačenih datoteka.\n"
             "Napredak se vidi na traci.\n"
             "Prekini obradu (Esc): zaustavlja tekući proces.\n"
             "Spisak datoteka pokazuje stanje svake datoteke, njeno trajanje i proveru za audio knjige.\n"
             "\n"
             "11. Otvori izveštaj (Ctrl+I).\n"
             "Otvara izveštaj poslednje obrade sa slikama u pregledaču.\n"
             "\n"
             "12. Tema.\n"
             "Biraš između svetle i tamne teme.\n"
             "Promena se primenjuje odmah.\n"
             "Korisno za slabovide.\n"
             "\n"
             "13. Reset (Ctrl+Shift+R).\n"
             "Vraća sva podešavanja na fabrička.\n"
             "\n"
             "14. Sačuvaj podešavanja (Ctrl+Shift+S).\n"
             "Čuva trenutna podešavanja za sledeće pokretanje.\n"
             "\n"
             "15. Pomoć (F1).\n"
             "Otvara ovaj prozor.\n"
             "\n"
             "16. Izlaz (Alt+F4).\n"
             "Zatvara program."},
        {"help_h_sliders", "KLIZAČI"},
        {"help_body_sliders",
             "Jačina uklanjanja šuma (0 do 100): koliko agresivno se uklanja šum.\n"
             "Ciljni peak (0.80 do 0.99): maksimalna dozvoljena jačina posle normalizacije.\n"
             "Ciljni RMS (0.05 do 0.30): prosečna jačina signala, utiče na ukupno pojačanje.\n"
             "Prag RMS za analizu: ispod ovog nivoa program automatski pojačava snimak.\n"
             "Prag SNR u decibelima: ispod ovog praga uklanjanje šuma se uključuje.\n"
             "Trajanje analize u sekundama: koliko sekundi početka datoteke se koristi za analizu.\n"
             "Broj paralelnih procesa: koliko datoteka se obrađuje istovremeno."},
        {"help_h_tips", "PRAKTIČNI SAVETI"},
        {"help_body_tips",
             "Ako ima šuma, uključi uklanjanje šuma i koristi Govorni fokus ili Čist glas.\n"
             "Ako je snimak mutan, probaj Jasnije uz blago pojačanje.\n"
             "Ako dominira bas, koristi Smanjen bas ili Agresivan low-cut.\n"
             "Ako zvuči kao telefon, probaj Telefon ili Telefon Plus.\n"
             "Ako je glas piskav, probaj Topli glas.\n"
             "Za stare snimke, probaj Arhivski snimci.\n"
             "Ako je snimak digitalizovana kaseta ili stariji mono snimak, analiza će predložiti Lažni stereo.\n"
             "Ako nisi siguran, klikni Analiziraj sve i program će predložiti podešavanja."},
        {"help_thanks", "Hvala što koristiš ovu alatku."},
        {"help_menu_text", "Tekstualna pomoć"},
        {"help_menu_web", "Web pomoć (HTML)"},
        {"help_window_title", "Pomoć"},
        {"log_help_web_error", "Greška pri otvaranju web pomoći: {e}"},
        // Loudness of the outputs and the audio-book check
        {"log_output_loudness",
             "Glasnoća izlaza: {lufs:.1f} LUFS, LRA {lra:.1f} LU, true peak {tp:.1f} dBTP, "
             "RMS {rms:.1f} dBFS, vrh {peak:.1f} dBFS, šum {floor:.1f} dBFS"},
        {"log_output_loudness_error", "Glasnoća izlaza nije izmerena: {e}"},
        {"log_loudness_meter_missing", "ovo izdanje je prevedeno bez merača glasnoće (libebur128)"},
        {"log_report_loudness_unavailable", "  Glasnoća izlaza nije izmerena: ovo izdanje je prevedeno bez merača glasnoće (libebur128)."},
        {"log_audiobook_check_pass",
             "Provera za audio knjige: prolazi (RMS od -23 do -18 dBFS, vrh najviše -3 dBFS, šum najviše -60 dBFS)"},
        {"log_audiobook_check_fail", "Provera za audio knjige: ne prolazi; {misses}"},
        {"log_audiobook_miss_rms_low", "RMS {value:.2f} dBFS je {by:.2f} dB ispod granice od {limit:.0f} dBFS"},
        {"log_audiobook_miss_rms_high", "RMS {value:.2f} dBFS je {by:.2f} dB iznad granice od {limit:.0f} dBFS"},
        {"log_audiobook_miss_peak", "vrh {value:.2f} dBFS je {by:.2f} dB iznad granice od {limit:.0f} dBFS"},
        {"log_audiobook_miss_noise", "šum {value:.2f} dBFS je {by:.2f} dB iznad granice od {limit:.0f} dBFS"},
        {"log_audiobook_miss_no_pause", "nigde nema pauze od pola sekunde: u najtišoj pola sekunde je govor"},
        {"log_audiobook_second_pass",
         "Provera za audio knjige nije prošla za {file}; završna obrada još jednom sa ispravljenim vrednostima: {changes}"},
        {"log_audiobook_fix_rms", "ciljni RMS {from:.1f} → {to:.1f} dBFS"},
        {"log_audiobook_fix_peak", "granica vrhova {from:.1f} → {to:.1f} dBTP"},
        {"log_audiobook_fix_room", "šum u pauzama {from:.0f} → {to:.0f} dBFS"},
        {"log_report_audiobook_pass", "  Prolazi proveru za audio knjige: {n} od {total} datoteka"},
        // The run's report with pictures
        {"report_title", "Izveštaj o obradi"},
        {"report_date", "Početak obrade"},
        {"report_profile", "Profil jačine zvuka"},
        {"report_eq", "Profil jasnoće (EQ)"},
        {"report_format", "Izlazni format"},
        {"report_denoise", "Uklanjanje šuma"},
        {"report_denoise_off", "isključeno"},
        {"report_denoise_on", "{mode}, jačina {strength:.2f}"},
        {"report_files", "Broj datoteka"},
        {"report_passing", "Prolaze proveru za audio knjige"},
        {"report_passing_value", "{n} od {total} obrađenih"},
        {"report_duration_in", "Ukupno trajanje ulaza"},
        {"report_duration_out", "Ukupno trajanje izlaza"},
        {"report_processing_time", "Vreme obrade"},
        {"report_table_caption", "Datoteke ove obrade"},
        {"col_report_file", "Datoteka"},
        {"col_report_duration", "Trajanje"},
        {"col_report_outcome", "Ishod"},
        {"col_report_lufs", "Glasnoća (LUFS)"},
        {"col_report_rms", "RMS nivo (dBFS)"},
        {"col_report_true_peak", "Stvarni vrh (dBTP)"},
        {"col_report_noise", "Nivo šuma (dBFS)"},
        {"col_report_check", "Provera za audio knjige"},
        {"col_report_misses", "Za koliko je granica promašena"},
        {"report_check_pass", "prolazi"},
        {"report_check_fail", "ne prolazi"},
        {"report_check_none", "nije izmereno"},
        {"report_legend_title", "Znaci na slikama"},
        {"report_legend_before", "isprekidana narandžasta linija: pre obrade"},
        {"report_legend_after", "puna plava linija: posle obrade"},
        {"report_legend_band", "senčena traka: ciljni RMS opseg provere za audio knjige (od -23 do -18 dBFS)"},
        {"report_legend_floor", "tačkaste linije: nivo šuma pre i posle obrade"},
        {"report_legend_ceiling", "crta sa dugim prekidima: granica vrhova"},
        {"report_legend_envelope", "površine: anvelopa talasnog oblika pre (narandžasta) i posle obrade (plava)"},
        {"report_file_source", "Izvor: {path}"},
        {"report_file_output", "Izlaz: {path}"},
        {"report_file_outcome", "Ishod: {status}"},
        {"report_file_check", "provera za audio knjige: {verdict}"},
        {"report_no_pictures", "Nema slika: zvuk ove datoteke nije izmeren."},
        {"report_level_title", "Nivo kroz vreme"},
        {"report_alt_level", "RMS nivo kroz vreme, trajanje {dur}."},
        {"report_alt_level_before", "Pre obrade: od {min:.1f} do {max:.1f} dBFS, ukupno {rms:.1f} dBFS, šum {floor:.1f} dBFS."},
        {"report_alt_level_after", "Posle obrade: od {min:.1f} do {max:.1f} dBFS, ukupno {rms:.1f} dBFS, šum {floor:.1f} dBFS."},
        {"report_alt_band", "Ciljni opseg od {lo:.0f} do {hi:.0f} dBFS; granica vrhova {ceiling:.1f} dB."},
        {"report_alt_true_peak", "Stvarni vrh izlaza {tp:.1f} dBTP."},
        {"report_wave_title", "Talasni oblik"},
        {"report_alt_wave", "Anvelopa talasnog oblika (najmanji i najveći uzorak), trajanje {dur}."},
        {"report_alt_wave_before", "Pre obrade: uzorci od {low:.3f} do {high:.3f}, vrh {peak:.1f} dBFS."},
        {"report_alt_wave_after", "Posle obrade: uzorci od {low:.3f} do {high:.3f}, vrh {peak:.1f} dBFS."},
        {"report_alt_wave_ceiling", "Granica vrhova {ceiling:.1f} dB."},
        {"report_plan_title", "Šta je plan odlučio i zašto"},
        {"report_plan_analysis", "Analiza: RMS {rms:.4f}, vrh {peak:.4f}, centroid {centroid:.0f} Hz, udeo basa {low:.2f}, SNR {snr:.1f} dB, odsečenih uzoraka {clip:.4f}"},
        {"report_plan_no_analysis", "Analiza nije dostupna; korišćen je podrazumevani postupak."},
        {"report_plan_profile", "Profil jačine zvuka: {preset}"},
        {"report_plan_gain", "Pojačanje: ciljni RMS {target:.3f}, primenjeno ×{gain:.2f}"},
        {"report_plan_gain_none", "Pojačanje: bez cilja, samo pretvaranje"},
        {"report_plan_denoise", "Uklanjanje šuma: {denoise}"},
        {"report_plan_eq", "EQ u primeni: {eq}"},
        {"report_plan_peak", "Normalizacija vrhova: do {target:.2f}"},
        {"report_plan_peak_off", "Normalizacija vrhova: isključena"},
        {"report_plan_audiobook", "Završna obrada za audio knjige: RMS {rms:.1f} dBFS, granica vrhova {ceiling:.1f} dBTP, šum u pauzama {room:.0f} dBFS"},
        {"log_report_html_written", "Izveštaj o obradi sa slikama: {file}"},
        {"log_no_report", "Još nema izveštaja: izveštaj nastaje na kraju obrade."},
        {"log_report_open_error", "Izveštaj nije otvoren u pregledaču: {file}"},
        {"log_report_html_error", "Izveštaj o obradi nije upisan u {file}: {e}"},
        // Settings files and the batch tool
        {"log_settings_not_saved", "Podešavanja nisu sačuvana u {file}: {e}"},
        {"log_decoder_damage", "{file}: oštećeni delovi MP3 zapisa preskočeni pri dekodiranju ({n})"},
        {"log_source_shorter_than_stated", "{file}: dekodirano je {got:.1f} s od {stated:.1f} s koliko navodi zaglavlje; fajl je verovatno oštećen ili nepotpun"},
        {"note_source_shorter_than_stated", "kraće od navedenog: dekodirano {got:.1f} s od {stated:.1f} s"},
        {"note_not_measured", "nije izmereno: {what} (snimak je prekratak ili tih)"},
        {"log_wav_header_repaired", "Zaglavlje WAV fajla navodi dužinu 0 (snimak prekinut pre zatvaranja); dužina je uzeta iz veličine fajla: {file}"},
        {"log_output_name_taken", "{file}: izlaz {taken} pripada drugoj datoteci iz reda, ova ide u {out}"},
        // A run split into shares, and their reports
        {"log_shard_share", "Deo {k} od {n} (brojano od 0): {files} datoteka za obradu, {copies} datoteka za kopiranje"},
        {"report_missing", "Nedostaje"},
        {"log_reports_merged", "Spojeno izveštaja: {reports}, u {out}: {files} datoteka"},
        {"log_reports_missing", "Nedostaje {n} datoteka; ponovo pokreni delove: {shards}"},
    };
    // The reference stays valid until static objects are destroyed at exit, because the table is a
    // function-local static and not a temporary; binding it to a const reference costs nothing,
    // while storing it by value copies the whole vector. Since C++11 the initialisation runs once
    // even when several threads make the first call together, the others waiting for it to end. If
    // building the vector throws, for example when memory runs out, the exception reaches the
    // caller and the next call tries again. After that the table is constant, so concurrent reads
    // need no lock.
    return entries;
}

}  // namespace zv
