// The proof's top (scripts/prove-block.sh): the register block named by
// TAVRO_BLOCK, its inputs free as any master may drive them within the
// AXI4-Lite rules, those rules (axi_lite_rules.sv: the master's assumed,
// the block's asserted), a model of its registers, and cover points that
// show the proof reaches what matters.
//
// The register model follows one bit of one register, both of which the
// solver picks (any bit of any of the four: the proof holds for each): each
// write to it lands, where its strobe takes that byte, when its response is
// taken; a read of it returns the model's bit where no write was under way
// between its address and its data (AXI4-Lite orders no read against a
// write), and while no write is under way the pin it drives (bits 0..17)
// shows it. An unused offset reads all ones whatever was written; every
// response is OKAY. One bit keeps z3's work within the time CI has: with
// whole registers it took over a minute for cycle 13 alone, with one bit
// some 20 s for all 16 cycles. The master starts in reset, resets whenever
// it likes, and has at most two requests of a channel unanswered.
module block_proof (
    input logic        aclk,
    input logic        aresetn,
    input logic [10:0] s_axi_awaddr,
    input logic        s_axi_awvalid,
    input logic [31:0] s_axi_wdata,
    input logic [ 3:0] s_axi_wstrb,
    input logic        s_axi_wvalid,
    input logic        s_axi_bready,
    input logic [10:0] s_axi_araddr,
    input logic        s_axi_arvalid,
    input logic        s_axi_rready
);
  logic s_axi_awready, s_axi_wready, s_axi_bvalid, s_axi_arready, s_axi_rvalid;
  logic [1:0] s_axi_bresp, s_axi_rresp;
  logic [31:0] s_axi_rdata;
  logic [17:0] gpio1_level, gpio1_enable, gpio2_level, gpio2_enable;

  `TAVRO_BLOCK block (.*);
  axi_lite_rules #(.MaxWait(`TAVRO_PROOF_MAX_WAIT)) rules (.*);

  localparam logic [8:0] Gpio1Data = 9'(11'h480 >> 2);
  localparam logic [8:0] Gpio1Enable = 9'(11'h488 >> 2);
  localparam logic [8:0] Gpio2Data = 9'(11'h500 >> 2);
  localparam logic [8:0] Gpio2Enable = 9'(11'h508 >> 2);

  function automatic logic is_register(logic [8:0] word);
    is_register = word == Gpio1Data || word == Gpio1Enable || word == Gpio2Data ||
        word == Gpio2Enable;
  endfunction

  logic first = 1'b1;  // the first cycle, in reset
  logic started = 1'b0;  // a reset edge has been seen
  always_ff @(posedge aclk) begin
    first <= 1'b0;
    started <= started || !aresetn;
  end
  always_comb if (first) assume (!aresetn);
  wire running = started && aresetn;

  wire aw_taken = s_axi_awvalid && s_axi_awready;
  wire w_taken = s_axi_wvalid && s_axi_wready;
  wire b_taken = s_axi_bvalid && s_axi_bready;
  wire ar_taken = s_axi_arvalid && s_axi_arready;
  wire r_taken = s_axi_rvalid && s_axi_rready;

  // The register followed, the bit of it followed, and that bit's value.
  (* anyconst *) logic [8:0] followed;
  (* anyconst *) logic [4:0] bit_followed;
  always_comb assume (is_register(followed));
  logic model_bit;

  // Writes' addresses and data taken and not yet answered, oldest first.
  logic [1:0] aw_count, w_count;
  logic [8:0] aw_word0, aw_word1;
  logic [31:0] w_data0, w_data1;
  logic [3:0] w_strb0, w_strb1;
  // Reads taken and not yet answered: whether each is of the register
  // followed or of an unused offset, and whether no write came between (it
  // is sure).
  logic [1:0] ar_count;
  logic ar_followed0, ar_followed1, ar_unused0, ar_unused1, ar_sure0, ar_sure1;

  wire write_under_way = aw_count != 0 || w_count != 0 || s_axi_awvalid || s_axi_wvalid ||
      s_axi_bvalid;
  wire b_answers = b_taken && aw_count != 0 && w_count != 0;
  wire r_answers = r_taken && ar_count != 0;
  wire [1:0] aw_left = aw_count - 2'(b_answers);
  wire [1:0] w_left = w_count - 2'(b_answers);
  wire [1:0] ar_left = ar_count - 2'(r_answers);
  wire [8:0] ar_word = s_axi_araddr[10:2];

  // The master's issuing capability: two requests a channel.
  always_comb begin
    assume (aw_count < 2 || !s_axi_awvalid);
    assume (w_count < 2 || !s_axi_wvalid);
    assume (ar_count < 2 || !s_axi_arvalid);
  end

  always_ff @(posedge aclk) begin
    if (!aresetn) begin
      model_bit <= 1'b0;
      aw_count <= '0;
      w_count <= '0;
      ar_count <= '0;
    end else begin
      if (b_answers) begin
        if (aw_word0 == followed && w_strb0[bit_followed[4:3]]) model_bit <= w_data0[bit_followed];
        aw_word0 <= aw_word1;
        w_data0  <= w_data1;
        w_strb0  <= w_strb1;
      end
      if (aw_taken) begin
        if (aw_left == 0) aw_word0 <= s_axi_awaddr[10:2];
        else aw_word1 <= s_axi_awaddr[10:2];
      end
      if (w_taken) begin
        if (w_left == 0) begin
          w_data0 <= s_axi_wdata;
          w_strb0 <= s_axi_wstrb;
        end else begin
          w_data1 <= s_axi_wdata;
          w_strb1 <= s_axi_wstrb;
        end
      end
      aw_count <= aw_left + 2'(aw_taken);
      w_count  <= w_left + 2'(w_taken);

      if (r_answers) begin
        ar_followed0 <= ar_followed1;
        ar_unused0 <= ar_unused1;
        ar_sure0   <= ar_sure1 && !write_under_way;
      end else begin
        ar_sure0 <= ar_sure0 && !write_under_way;
        ar_sure1 <= ar_sure1 && !write_under_way;
      end
      if (ar_taken) begin
        if (ar_left == 0) begin
          ar_followed0 <= ar_word == followed;
          ar_unused0 <= !is_register(ar_word);
          ar_sure0   <= !write_under_way;
        end else begin
          ar_followed1 <= ar_word == followed;
          ar_unused1 <= !is_register(ar_word);
          ar_sure1   <= !write_under_way;
        end
      end
      ar_count <= ar_left + 2'(ar_taken);
    end
  end

  // Broken, the proof says "register model broken: TEXT (CH channel)".
`define TAVRO_MODEL_RULE(NAME, OK, TEXT, CH) always_comb NAME: assert (OK);
  wire r_checked = running && s_axi_rvalid && ar_count != 0;
  wire unused_ones = !(r_checked && ar_unused0) || s_axi_rdata == 32'hFFFF_FFFF;
  wire rdata_right = !(r_checked && ar_followed0 && ar_sure0) || s_axi_rdata[bit_followed] == model_bit;
  wire rresp_right = !(running && s_axi_rvalid) || s_axi_rresp == 2'b00;
  wire bresp_right = !(running && s_axi_bvalid) || s_axi_bresp == 2'b00;
  logic [17:0] pins_followed;
  always_comb begin
    case (followed)
      Gpio1Data: pins_followed = gpio1_level;
      Gpio1Enable: pins_followed = gpio1_enable;
      Gpio2Data: pins_followed = gpio2_level;
      default: pins_followed = gpio2_enable;
    endcase
  end
  wire pins_right = !(running && !write_under_way) || bit_followed >= 18 ||
      pins_followed[bit_followed] == model_bit;
  `TAVRO_MODEL_RULE(rdata_unused_all_ones, unused_ones, "RDATA of an unused offset not all ones", "R")
  `TAVRO_MODEL_RULE(rdata_as_modelled, rdata_right, "RDATA other than the register model's", "R")
  `TAVRO_MODEL_RULE(rresp_okay, rresp_right, "RRESP other than OKAY", "R")
  `TAVRO_MODEL_RULE(bresp_okay, bresp_right, "BRESP other than OKAY", "B")
  `TAVRO_MODEL_RULE(pins_as_modelled, pins_right, "pins other than the register model's bits 0..17", "")

  // What the covers need: the order in which the write now under way came,
  // a response that waited for its READY, a reset in the middle of a
  // transaction.
  localparam logic [1:0] AwFirst = 2'd1, WFirst = 2'd2, Together = 2'd3;
  logic [1:0] order;
  logic b_waited, r_waited;
  logic reset_mid_transaction = 1'b0;
  always_ff @(posedge aclk) begin
    b_waited <= running && s_axi_bvalid && !s_axi_bready;
    r_waited <= running && s_axi_rvalid && !s_axi_rready;
    if (!aresetn) begin
      order <= '0;
      reset_mid_transaction <= reset_mid_transaction || (started && (aw_count != 0 ||
          w_count != 0 || ar_count != 0 || s_axi_bvalid || s_axi_rvalid));
    end else if (aw_count == 0 && w_count == 0) begin
      if (aw_taken && w_taken) order <= Together;
      else if (aw_taken) order <= AwFirst;
      else if (w_taken) order <= WFirst;
    end
  end
  always_comb begin
    cover_aw_before_w : cover (running && b_taken && order == AwFirst);
    cover_w_before_aw : cover (running && b_taken && order == WFirst);
    cover_aw_with_w : cover (running && b_taken && order == Together);
    cover_b_backpressure : cover (running && b_taken && b_waited);
    cover_r_backpressure : cover (running && r_taken && r_waited);
    cover_reset_mid_transaction_then_write :
    cover (running && b_taken && reset_mid_transaction);
    cover_reset_mid_transaction_then_read : cover (running && r_taken && reset_mid_transaction);
  end

`ifdef TAVRO_PROOF_LEMMAS
  `TAVRO_PROOF_LEMMAS #(.LateBits($clog2(`TAVRO_PROOF_MAX_WAIT + 1))) lemmas (.*);
`endif
endmodule
