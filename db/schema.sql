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
