-- Tables of the college timetable. The service never creates or alters
-- them; this script does, on an empty database.
SET NAMES utf8mb4;

CREATE TABLE `attestation` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  `shortname` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Bell schedule. The times are kept as the text the staff typed.
CREATE TABLE `lesson` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `timestart` VARCHAR(16) NOT NULL DEFAULT '',
  `timeend` VARCHAR(16) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `semester` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `weeksquantity` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `semester_weeks` (`weeksquantity`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `studyplan` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_specialty` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `subjecttype` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `subjectofplan` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_plan` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_subject` INT UNSIGNED NOT NULL DEFAULT 0,
  `hoursquantitytotal` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Header of one group's timetable for one weekday ("monday" ... "saturday").
CREATE TABLE `schedule` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `is_short` TINYINT(1) NOT NULL DEFAULT 0,
  `id_group` INT UNSIGNED NOT NULL DEFAULT 0,
  `is_even_week` TINYINT(1) NOT NULL DEFAULT 0,
  `weekday` VARCHAR(16) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `schedule_weekday` (`weekday`),
  -- A publish replaces one group's days of one parity: found, and locked,
  -- by this key alone.
  KEY `schedule_group` (`id_group`, `is_even_week`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `scheduleofgroup` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_subject` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_group` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_schedule` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_lessonnumber` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_classroom` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `scheduleofgroup_schedule` (`id_schedule`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `teacher` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  `id_classroom` INT UNSIGNED NOT NULL DEFAULT 0,
  `surname` VARCHAR(255) NOT NULL DEFAULT '',
  `patronymic` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `classroom` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `placequantity` INT UNSIGNED NOT NULL DEFAULT 0,
  `iscomputer` TINYINT(1) NOT NULL DEFAULT 0,
  `id_building` INT UNSIGNED NOT NULL DEFAULT 0,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `classroom_name` (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `building` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `address` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- A student group; the table's name is a reserved word and always quoted.
CREATE TABLE `group` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_specialty` INT UNSIGNED NOT NULL DEFAULT 0,
  `year` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_teacher` INT UNSIGNED NOT NULL DEFAULT 0,
  `groupnumber` VARCHAR(64) NOT NULL DEFAULT '',
  `studentsquantity` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `specialty` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `code` VARCHAR(32) NOT NULL DEFAULT '',
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  `id_duration` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `cycle` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  `shortname` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `professionalmodule` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  `shortname` VARCHAR(64) NOT NULL DEFAULT '',
  `id_cycle` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `subject` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  `shortname` VARCHAR(64) NOT NULL DEFAULT '',
  `id_professionalmodule` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_stype` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `subjectofgroup` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_subject` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_group` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_teacher` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_semester` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_attestation` INT UNSIGNED NOT NULL DEFAULT 0,
  `hoursquantity` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The stored timetable beyond what `schedule` and `scheduleofgroup` hold.
-- A publish or a hand edit writes these rows in the same transaction as
-- the slots they describe, so that the keys below keep every teacher, room
-- and half of a group in one place at a time even when several servers
-- write at once. The service works without them; only the stored-timetable
-- routes then answer that a table is missing. There are no foreign keys:
-- every table here may be truncated on its own, as the tests do.

-- One stored lesson: the `scheduleofgroup` row of the same id, with its
-- weekday (1 Monday ... 6 Saturday), period (0 ... 10: the row of `lesson`
-- at that place in id order), parity, half ('' the whole group, 'A', 'B'),
-- whether it is practice, and its teacher. A lesson of a large group that
-- two teachers give to its halves at once is two slots, one per half.
CREATE TABLE `timetable_slot` (
  `id` INT UNSIGNED NOT NULL,
  `id_group` INT UNSIGNED NOT NULL,
  `weekday` TINYINT UNSIGNED NOT NULL,
  `period` TINYINT UNSIGNED NOT NULL,
  `is_even_week` TINYINT(1) NOT NULL,
  `half` CHAR(1) NOT NULL DEFAULT '',
  `is_practice` TINYINT(1) NOT NULL DEFAULT 0,
  `id_subject` INT UNSIGNED NOT NULL,
  `id_teacher` INT UNSIGNED NOT NULL,
  `id_classroom` INT UNSIGNED NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `timetable_slot_teacher` (`id_teacher`, `weekday`, `period`, `is_even_week`),
  KEY `timetable_slot_group` (`id_group`, `is_even_week`),
  KEY `timetable_slot_room` (`id_classroom`, `weekday`, `period`, `is_even_week`),
  CONSTRAINT `timetable_slot_half` CHECK (`half` IN ('', 'A', 'B')),
  CONSTRAINT `timetable_slot_weekday` CHECK (`weekday` BETWEEN 1 AND 6),
  CONSTRAINT `timetable_slot_period` CHECK (`period` <= 10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Each half of a group busy in a period, and the slot that holds it: a
-- whole-group slot holds both rows, a slot of a half one.
CREATE TABLE `timetable_group_busy` (
  `id_group` INT UNSIGNED NOT NULL,
  `weekday` TINYINT UNSIGNED NOT NULL,
  `period` TINYINT UNSIGNED NOT NULL,
  `is_even_week` TINYINT(1) NOT NULL,
  `half` CHAR(1) NOT NULL,
  `id_slot` INT UNSIGNED NOT NULL,
  PRIMARY KEY (`id_group`, `weekday`, `period`, `is_even_week`, `half`),
  KEY `timetable_group_busy_slot` (`id_slot`),
  CONSTRAINT `timetable_group_busy_half` CHECK (`half` IN ('A', 'B'))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Each room taken in a period, and the group that holds it. The slots of
-- that group in that room and period share the row (the two halves of a
-- large group may sit in one room with two teachers); a writer inserts it
-- with the group's first such slot and deletes it with the last.
CREATE TABLE `timetable_room_busy` (
  `id_classroom` INT UNSIGNED NOT NULL,
  `weekday` TINYINT UNSIGNED NOT NULL,
  `period` TINYINT UNSIGNED NOT NULL,
  `is_even_week` TINYINT(1) NOT NULL,
  `id_group` INT UNSIGNED NOT NULL,
  PRIMARY KEY (`id_classroom`, `weekday`, `period`, `is_even_week`),
  KEY `timetable_room_busy_group` (`id_group`, `is_even_week`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- How often each group's stored timetable was written: every write of it,
-- a publish included, adds one.
CREATE TABLE `timetable_version` (
  `id_group` INT UNSIGNED NOT NULL,
  `version` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id_group`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- A period in which a teacher cannot teach ("monday" ... "saturday",
-- period 0 to 10). The generator keeps the teacher out of it, and a hand
-- edit of the stored timetable may not put the teacher there.
CREATE TABLE `unavailableperiod` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_teacher` INT UNSIGNED NOT NULL,
  `weekday` VARCHAR(16) NOT NULL,
  `period` TINYINT UNSIGNED NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `unavailableperiod_teacher_period` (`id_teacher`, `weekday`, `period`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Creates sent with an Idempotency-Key header: the key, what was asked
-- with it and the answer given, stored in the transaction of the create,
-- so that the same key sent again is answered alike without a second row.
-- `created` is in seconds since 1970; a key is kept for a day. The service
-- works without this table (it then keeps no keys).
CREATE TABLE `idempotency_key` (
  `id` BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  `key` VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  `request` VARCHAR(1024) NOT NULL DEFAULT '',
  `status` SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  `answer` TEXT NOT NULL,
  `created` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `idempotency_key_key` (`key`),
  KEY `idempotency_key_created` (`created`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The timetable by date. A term of the college's calendar: its first and
-- last day and the parity of its first week (weeks run Monday to Sunday;
-- the week holding the first day is week 1). `id_semester` may name a row
-- of `semester`, which is left as it is. Terms do not overlap (the service
-- refuses it).
CREATE TABLE `term` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(255) NOT NULL DEFAULT '',
  `first_day` DATE NOT NULL,
  `last_day` DATE NOT NULL,
  `first_week` VARCHAR(4) NOT NULL DEFAULT 'odd',
  `id_semester` INT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `term_days` (`first_day`, `last_day`),
  CONSTRAINT `term_first_week` CHECK (`first_week` IN ('odd', 'even')),
  CONSTRAINT `term_order` CHECK (`last_day` >= `first_day`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Days of a term without lessons (a holiday, a practice week), both ends
-- included; written and removed with their term.
CREATE TABLE `term_day_off` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_term` INT UNSIGNED NOT NULL,
  `first_day` DATE NOT NULL,
  `last_day` DATE NOT NULL,
  `note` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `term_day_off_term` (`id_term`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- A teacher (or a room) missing from its first day to its last, both
-- included: exactly one of `id_teacher` and `id_classroom` is not 0.
CREATE TABLE `absence` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `id_teacher` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_classroom` INT UNSIGNED NOT NULL DEFAULT 0,
  `first_day` DATE NOT NULL,
  `last_day` DATE NOT NULL,
  `note` VARCHAR(255) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `absence_days` (`first_day`, `last_day`),
  CONSTRAINT `absence_one` CHECK ((`id_teacher` = 0) <> (`id_classroom` = 0))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- What happens to one stored lesson (`id_slot`, a row of `scheduleofgroup`)
-- on one date, the weekly pattern left as it is: `kind` 'substitute',
-- 'room', 'move' or 'cancel', and the teacher, room and period the lesson
-- has on that date. One change per lesson and date; every change but a
-- cancel holds its teacher and its room at its period of its date, so that
-- no two changes give one teacher or one room two lessons at once (the
-- generated columns are NULL for a cancel and for no teacher or room, and
-- a unique key lets NULLs be). `id_absence` names the absence it answers,
-- or 0.
CREATE TABLE `day_change` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `day` DATE NOT NULL,
  `id_slot` INT UNSIGNED NOT NULL,
  `kind` VARCHAR(16) NOT NULL,
  `id_teacher` INT UNSIGNED NOT NULL DEFAULT 0,
  `id_classroom` INT UNSIGNED NOT NULL DEFAULT 0,
  `period` TINYINT UNSIGNED NOT NULL,
  `id_absence` INT UNSIGNED NOT NULL DEFAULT 0,
  `note` VARCHAR(255) NOT NULL DEFAULT '',
  `teacher_held` INT UNSIGNED AS (IF(`kind` <> 'cancel' AND `id_teacher` <> 0, `id_teacher`, NULL)) PERSISTENT,
  `room_held` INT UNSIGNED AS (IF(`kind` <> 'cancel' AND `id_classroom` <> 0, `id_classroom`, NULL)) PERSISTENT,
  PRIMARY KEY (`id`),
  UNIQUE KEY `day_change_lesson` (`day`, `id_slot`),
  UNIQUE KEY `day_change_teacher` (`day`, `period`, `teacher_held`),
  UNIQUE KEY `day_change_room` (`day`, `period`, `room_held`),
  CONSTRAINT `day_change_kind` CHECK (`kind` IN ('substitute', 'room', 'move', 'cancel')),
  CONSTRAINT `day_change_period` CHECK (`period` <= 10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- How often the changes of each date were written: every writer of a date
-- locks its row first and adds one.
CREATE TABLE `day_version` (
  `day` DATE NOT NULL,
  `version` BIGINT UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`day`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
